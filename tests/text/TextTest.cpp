#include <gtest/gtest.h>

#include "text/Text.h"

namespace vireo {
namespace {

TEST(DecodeRequest, ReadsWellFormedUtf8) {
  static const struct {
    const char* name;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"empty", "", u""},
      {"ascii", "<Req type=\"x\"/>", u"<Req type=\"x\"/>"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte Chinese", "\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
      {"four-byte becomes a surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeRequest(c.bytes), c.text) << c.name;
  }
}

TEST(DecodeRequest, MalformedInputGivesEmptyText) {
  static const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"GBK bytes of 中", "ab\xD6\xD0"},
      {"stray continuation byte", "a\x80"},
      {"cut-off three-byte sequence", "\xE4\xB8"},
      {"cut-off four-byte sequence", "\xF0\x9F\x98"},
      {"overlong zero byte", std::string("a\xC0\x80z")},
      {"overlong slash", "\xE0\x80\xAF"},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80"},
      {"lead followed by ASCII",
       "\xC3"
       "A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeRequest(c.bytes), u"") << c.name;
  }
}

TEST(TextCodecProblem, OnlyACodecThatKeepsChineseWillDo) {
  EXPECT_EQ(TextCodecProblem(), "");
  EXPECT_EQ(TextCodecProblem("GBK"), "");
  for (const char* codec : {"NoSuchCodec", "ISO-8859-1"}) {
    const std::string problem = TextCodecProblem(codec);
    EXPECT_NE(problem.find(std::string("\"") + codec + "\" text codec"), std::string::npos)
        << problem;
  }
}

TEST(Gbk, ConvertsBothWays) {
  const std::string zhong = "\xD6\xD0";
  EXPECT_EQ(Gbk("中"), zhong);
  EXPECT_EQ(GbkFromUnicode(u"中"), zhong);
  EXPECT_EQ(UnicodeFromGbk(zhong), u"中");
  EXPECT_EQ(Utf8FromGbk(Gbk("发卡成功")), "发卡成功");
  EXPECT_EQ(Gbk("\xE2\x82\xAC"), "\x80");  // code page 936 puts the euro sign at 0x80
}

TEST(Gbk, CharactersGbkLacksBecomeQuestionMarks) {
  EXPECT_EQ(GbkFromUnicode(u"a\U0001F600b"), "a?b");
  EXPECT_EQ(GbkFromUnicode(u"\u0E01"), "?");  // Thai
  EXPECT_EQ(Gbk("\xF0\x9F\x98\x80"), "?");
}

// A text may end inside a character: a field cut to its length, a value typed into Option.ini.
// What is cut shows as a bad character does, at the end as anywhere else.
TEST(Gbk, ACharacterCutOffAtTheEndShowsAsAnyBadOne) {
  static const struct {
    const char* name;
    std::string gbk;
    std::u16string unicode;
    std::string utf8;
  } decoded[] = {
      {"lead byte at the end", "a\x81", u"a\uFFFD", "a\xEF\xBF\xBD"},
      {"lead byte alone", "\xD6", u"\uFFFD", "\xEF\xBF\xBD"},
      {"whole character before it", "\xD6\xD0\xD6", u"\u4E2D\uFFFD", "\xE4\xB8\xAD\xEF\xBF\xBD"},
      {"lead byte inside", "\x81 ", u"\uFFFD ", "\xEF\xBF\xBD "},
  };
  for (const auto& c : decoded) {
    EXPECT_EQ(UnicodeFromGbk(c.gbk), c.unicode) << c.name;
    EXPECT_EQ(Utf8FromGbk(c.gbk), c.utf8) << c.name;
  }
  EXPECT_EQ(GbkFromUnicode(std::u16string(u"a") + char16_t(0xD83D)), "a?");
  EXPECT_EQ(GbkFromUnicode(std::u16string(1, char16_t(0xD83D)) + u"a"), "?a");
  EXPECT_EQ(GbkFromUtf16Le(reinterpret_cast<const unsigned char*>("a\0\x3D\xD8"), 2), "a?");
}

TEST(Gbk, Utf16LeFieldsOfTheCardFile) {
  const unsigned char field[] = {0x2D, 0x4E, 0x87, 0x65, 0x20, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(GbkFromUtf16Le(field, 3), Gbk("中文 "));
  EXPECT_EQ(GbkFromUtf16Le(field + 6, 2), "?");
  EXPECT_EQ(GbkFromUtf16Le(field, 0), "");
}

TEST(GbkFromSystem, TakesTheSystemsTextsToGbk) {
  static const struct {
    const char* system;
    std::string gbk;
  } cases[] = {
      {"/tmp/前台/Option.ini", "/tmp/" + Gbk("前台") + "/Option.ini"},
      {"bind: 地址已在使用", Gbk("bind: 地址已在使用")},
      {"bind: Address already in use", "bind: Address already in use"},
      {"", ""},
      {"a\xF0\x9F\x98\x80z", "a?z"},  // a character that GBK lacks
      {"a\xD6\xD0z", "a??z"},         // a name in another encoding: each byte unreadable
  };
  for (const auto& c : cases) EXPECT_EQ(GbkFromSystem(c.system), c.gbk) << c.system;
}

TEST(TrimControl, RemovesCodesUpTo32AtBothEnds) {
  EXPECT_EQ(TrimControl(std::string_view("\0 \t ab c\r\n\x1F", 10)), "ab c");
  EXPECT_EQ(TrimControl(std::string_view("   ")), "");
  EXPECT_EQ(TrimControl(std::string_view("\xD6\xD0 ")), "\xD6\xD0");
  EXPECT_EQ(TrimControl(std::u16string_view(u" 中 \u0000")), u"中");
  EXPECT_EQ(TrimControl(std::u16string_view(u"\u3000x")), u"\u3000x");  // wide space stays
}

TEST(XmlText, EscapesTheThreeMarkupCharactersAndNothingElse) {
  static const struct {
    std::string value;
    std::string text;
  } cases[] = {
      {"", ""},
      {"R001", "R001"},
      {"<Name>", "&lt;Name&gt;"},
      {"</Name><IdCardNo>1</IdCardNo>", "&lt;/Name&gt;&lt;IdCardNo&gt;1&lt;/IdCardNo&gt;"},
      {"a&b", "a&amp;b"},
      {"&amp;", "&amp;amp;"},  // a value is taken as it stands, never as markup
      {"<<&>>", "&lt;&lt;&amp;&gt;&gt;"},
      {"\"'", "\"'"},  // quotes stay: values go into element text only
      {Gbk("张<三>"), Gbk("张") + "&lt;" + Gbk("三") + "&gt;"},
      {std::string("a\0<", 3), std::string("a\0&lt;", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace vireo
