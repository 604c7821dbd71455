#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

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

// Code page 936 from a source that shares nothing with Qt's ICU: glibc's iconv, whose table is
// Microsoft's published one (the euro sign at 0x80 included).
class Cp936 {
 public:
  Cp936() : encoder_(iconv_open("CP936", "UTF-32LE")), decoder_(iconv_open("UTF-32LE", "CP936")) {}
  ~Cp936() {
    for (const iconv_t cd : {encoder_, decoder_}) {
      if (cd != kNone) iconv_close(cd);
    }
  }
  Cp936(const Cp936&) = delete;
  Cp936& operator=(const Cp936&) = delete;

  bool Usable() const { return encoder_ != kNone && decoder_ != kNone; }

  // The bytes of `code`, or nothing when the table lacks it.
  std::optional<std::string> Encode(char32_t code) const {
    const char in[4] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8 & 0xFF),
                        static_cast<char>(code >> 16 & 0xFF), 0};
    return Convert(encoder_, std::string(in, sizeof in));
  }
  // Whether the table reads `gbk` as some text.
  bool Reads(const std::string& gbk) const { return Convert(decoder_, gbk).has_value(); }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

  static std::optional<std::string> Convert(iconv_t cd, std::string in) {
    char out[16];
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out;
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(out, outPtr);
  }

  const iconv_t encoder_;
  const iconv_t decoder_;
};

// The user-defined areas of Windows' code page 936, which it maps one after the other onto the
// private use area from U+E000: rows AA-AF and F8-FE with trail bytes A1-FE, then rows A1-A7 with
// trail bytes 40-7E and 80-A0. glibc's table leaves them out.
std::optional<std::string> UserDefined(char32_t code) {
  if (code < 0xE000) return std::nullopt;
  std::size_t i = code - 0xE000;
  const auto pair = [](unsigned lead, unsigned trail) {
    return std::string{static_cast<char>(lead), static_cast<char>(trail)};
  };
  if (i < 6 * 94) return pair(0xAA + i / 94, 0xA1 + i % 94);
  i -= 6 * 94;
  if (i < 7 * 94) return pair(0xF8 + i / 94, 0xA1 + i % 94);
  i -= 7 * 94;
  if (i < 7 * 96) return pair(0xA1 + i / 96, i % 96 < 63 ? 0x40 + i % 96 : 0x80 + i % 96 - 63);
  return std::nullopt;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (const unsigned char b : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex;
}

// Every character of the basic plane, alone and all in one text, against the independent table:
// its bytes there, or exactly one "?" where code page 936 lacks it. The characters that ICU's
// encoder writes as nothing (U+00AD, U+200B, U+FEFF and the rest that Unicode calls
// default-ignorable) are among those, and are the reason for the comparison.
//
// Where the two tables legitimately part: the private use area. Windows maps its code page's
// user-defined areas there (checked above by their layout), and also the few GBK codes that had no
// Unicode character when GBK was made (U+E766-U+E864: A2AB-A2B0, FE50-FEA0 and others) and the
// single byte 0xFF (U+F8F5). glibc's CP936 has none of these; Windows' table, which is what code
// page 936 is, has them, and so does ICU's. For those the rule is that the bytes read back as the
// same character and are no character of glibc's table.
TEST(Gbk, EveryCharacterIsItsCodePage936BytesOrOneQuestionMark) {
  Cp936 table;
  ASSERT_TRUE(table.Usable()) << "glibc's iconv has no CP936";
  std::u16string all;
  std::string expectedAll;
  int mismatches = 0;
  std::string first;
  const auto mismatch = [&](char32_t code, const std::string& got, const std::string& wanted) {
    if (++mismatches <= 20) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      first += std::string(name) + " gives [" + Hex(got) + "], not [" + Hex(wanted) + "]\n";
    }
  };
  for (char32_t code = 0; code < 0x10000; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const std::u16string one(1, static_cast<char16_t>(code));
    const std::string got = GbkFromUnicode(one);
    all += one;
    expectedAll += got;
    std::optional<std::string> wanted = table.Encode(code);
    if (!wanted) wanted = UserDefined(code);
    if (!wanted && code >= 0xE000 && code <= 0xF8FF && got != "?") {
      // Windows' other private-use mappings: the bytes must be a character of their own.
      if (UnicodeFromGbk(got) != one || table.Reads(got)) mismatch(code, got, "(its own)");
      continue;
    }
    if (got != wanted.value_or("?")) mismatch(code, got, wanted.value_or("?"));
  }
  EXPECT_EQ(mismatches, 0) << first;
  // No character changes with what stands around it.
  EXPECT_EQ(GbkFromUnicode(all), expectedAll);
}

// Code page 936 has no character beyond U+FFFF: each is one "?", those that ICU writes as nothing
// (a musical format control, language tags, variation selectors) too, also side by side.
TEST(Gbk, EveryCharacterBeyondTheBasicPlaneIsOneQuestionMark) {
  static const char32_t codes[] = {0x10000, 0x1D173, 0x1D17A, 0x1F600, 0x20000, 0x2A6D6,  0xE0001,
                                   0xE0020, 0xE007F, 0xE0100, 0xE01EF, 0xF0000, 0x10FFFD, 0x10FFFF};
  std::u16string all;
  for (const char32_t code : codes) {
    std::u16string text = u"a";
    AppendUtf16(text, code);
    text += u"b";
    EXPECT_EQ(GbkFromUnicode(text), "a?b") << std::hex << static_cast<unsigned>(code);
    AppendUtf16(all, code);
  }
  EXPECT_EQ(GbkFromUnicode(all), std::string(std::size(codes), '?'));
  EXPECT_EQ(Gbk(Utf8FromUnicode(all)), std::string(std::size(codes), '?'));
}

// A byte-order mark is a character that GBK lacks, at the start of a text too, where Qt's own
// UTF-8 readers would take it away.
TEST(Gbk, AByteOrderMarkIsOneQuestionMarkWhereverItStands) {
  for (const char* utf8 : {"\xEF\xBB\xBF"
                           "a",
                           "a\xEF\xBB\xBF"}) {
    EXPECT_EQ(Gbk(utf8).size(), 2u) << utf8;
    EXPECT_NE(Gbk(utf8).find('?'), std::string::npos) << utf8;
    EXPECT_EQ(GbkFromSystem(utf8), Gbk(utf8));
  }
  EXPECT_EQ(Gbk("\xEF\xBB\xBF\xEF\xBB\xBF"), "??");
  EXPECT_EQ(GbkFromUnicode(u"\uFEFFa"), "?a");
  // Bytes that do not read stay one "?" each, those of a sequence cut off at the end too.
  EXPECT_EQ(Gbk("a\xE4\xB8"), "a??");
  EXPECT_EQ(Gbk("\xFFz"), "?z");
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
