#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "request/MaskedRequest.h"
#include "request/RequestDocument.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using TypeName = RequestDocument::TypeName;

// The texts of every child, as UTF-8 for readable failures.
std::vector<std::string> Texts(const RequestDocument& document) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < document.ChildCount(); ++i) {
    texts.push_back(Utf8FromGbk(document.ChildText(i)));
  }
  return texts;
}

TEST(RequestDocumentTest, AnElementsTextIsAllTheCharactersInIt) {
  static const struct {
    const char16_t* child;
    const char* text;  // UTF-8
  } cases[] = {
      {u"<a>&#24352;&#19977;</a>", "张三"},
      {u"<a>&#x4E2D;&#X4e2d;</a>", "中&#X4e2d;"},  // "&#X" is no reference: kept as written
      {u"<a>&lt;&gt;&amp;&apos;&quot;</a>", "<>&'\""},
      {u"<a>12<!--x-->34</a>", "1234"},
      {u"<a>12<?pi x?>34</a>", "1234"},
      {u"<a>1<![CDATA[<&2>]]>3</a>", "1<&2>3"},
      {u"<a>1<i>2<j>3</j></i>4<k/>5</a>", "12345"},
      {u"<a> </a>", " "},
      {u"<a> <!-- --> </a>", "  "},
      {u"<a>\t1\t</a>", "\t1\t"},
      {u"<a>1\r\n2</a>", "1\n2"},  // line ends as XML reads them
      {u"<a>1&#13;&#10;2</a>", "1\r\n2"},
      {u"<a/>", ""},
      {u"<a></a>", ""},
      {u"<a>张三</a>", "张三"},
      // GBK's own euro sign, and characters GBK lacks.
      {u"<a>&#x20AC;</a>", "€"},
      {u"<a>&#x1F600;😀&#x0E01;</a>", "???"},
  };
  for (const auto& c : cases) {
    const std::u16string request = u"<r type=\"t\">" + std::u16string(c.child) + u"</r>";
    const RequestDocument document(request);
    EXPECT_EQ(Texts(document), std::vector<std::string>{c.text}) << Utf8FromUnicode(c.child);
  }
}

TEST(RequestDocumentTest, ChildrenAreTheRootsElementsInOrder) {
  const RequestDocument document(
      u"<r>text<!--<x/>--><a>1</a> <?p <y/>?><![CDATA[<z/>]]><b><c>2</c></b><甲>3</甲></r>");
  EXPECT_EQ(Texts(document), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(document.ChildName(0), "a");
  EXPECT_EQ(document.ChildName(2), "甲");
}

TEST(RequestDocumentTest, TypeIsTrimmedAndItsNameMatchedAsAsked) {
  static const struct {
    const char16_t* request;
    const char* exact;
    const char* anyCase;
  } cases[] = {
      {u"<r type=\" \tIssueCard\r\n\"/>", "IssueCard", "IssueCard"},
      {u"<r TYPE=\"ReadCard\"/>", "", "ReadCard"},
      {u"<r Type=\"a\" type=\"b\"/>", "b", "a"},
      {u"<r type=\"&#x20;Read&#67;ard&#9;\"/>", "ReadCard", "ReadCard"},
      {u"<r type=\"类型\"/>", "类型", "类型"},
      {u"<r/>", "", ""},
      {u"<r kind=\"IssueCard\"/>", "", ""},
  };
  for (const auto& c : cases) {
    const RequestDocument document(c.request);
    EXPECT_EQ(Utf8FromGbk(document.Type(TypeName::Exact)), c.exact) << Utf8FromUnicode(c.request);
    EXPECT_EQ(Utf8FromGbk(document.Type(TypeName::AnyCase)), c.anyCase)
        << Utf8FromUnicode(c.request);
  }
}

TEST(RequestDocumentTest, AnyTypeAttributeInAnyCaseIsLookedAtForAValue) {
  static const struct {
    const char16_t* request;
    bool write;
  } cases[] = {
      {u"<r type=\"WriteMemberCard\"/>", true},
      {u"<r Type=\"WriteMemberCard\"/>", true},
      {u"<r TYPE=\" WriteMemberCard\t\"/>", true},
      {u"<r type=\"ReadMemberCard\" tYpE=\"WriteMemberCard\"/>", true},
      {u"<r type=\"writemembercard\"/>", false},
      {u"<r kind=\"WriteMemberCard\"/>", false},
      {u"<r types=\"WriteMemberCard\"/>", false},
      {u"<r><type>WriteMemberCard</type></r>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestDocument(c.request).HasTypeInAnyCase("WriteMemberCard"), c.write)
        << Utf8FromUnicode(c.request);
  }
}

TEST(MaskedRequestTest, TheChosenPositionsContentsAreShownAsStars) {
  static const struct {
    const char16_t* request;
    std::initializer_list<std::size_t> positions;
    const char* masked;  // UTF-8
  } cases[] = {
      {u"<r><a>0</a><b>1</b><c>2</c><d>3</d><e>4</e><f>张三</f><g>6</g></r>",
       {5},
       "<r><a>0</a><b>1</b><c>2</c><d>3</d><e>4</e><f>***</f><g>6</g></r>"},
      {u"<r><a>0</a><b/><c>2</c></r>", {0, 1}, "<r><a>***</a><b>***</b><c>2</c></r>"},
      // Positions past the last child: nothing to hide.
      {u"<r type=\"ReadCard\"><a>0</a></r>", {5}, "<r type=\"ReadCard\"><a>0</a></r>"},
      {u"<r/>", {0}, "<r/>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskedRequest(RequestDocument(c.request), c.positions), Gbk(c.masked))
        << Utf8FromUnicode(c.request);
  }
}

TEST(MaskedRequestTest, AnUnshownRequestIsItsLengthInGbkBytes) {
  EXPECT_EQ(UnshownRequest(""), "");
  EXPECT_EQ(UnshownRequest(Gbk("<张三")), Gbk("（无法解析的消息，共5字节，内容不记录）"));
}

TEST(RequestDocumentTest, MarkupAroundTheRootIsAllowed) {
  for (const char16_t* request : {
           u"<r/>",
           u"  \r\n<r/>\t\n",
           u"<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<r/>",
           u"<!DOCTYPE r>\n<!-- before --><?pi x?><r/><!-- after --><?pi y?>",
           u"\xFEFF<r/>",
       }) {
    EXPECT_NO_THROW(RequestDocument document(request)) << Utf8FromUnicode(request);
  }
}

TEST(RequestDocumentTest, TextThatIsNotOneDocumentIsRefused) {
  for (const char16_t* request : {
           u"",
           u"  ",
           u"text",
           u"<r/><r/>",
           u"<x/><r type=\"WriteMemberCard\"><a/></r>",
           u"<r/>text",
           u"text<r/>",
           u"<r/>&amp;",
           u"<r/><![CDATA[x]]>",
           u"<r>",
           u"<r><a></r>",
           u"<r></a>",
           u"</r>",
           u"<r><!DOCTYPE r></r>",
           u"<1/>",
       }) {
    EXPECT_THROW(RequestDocument document(request), RequestSyntaxError) << Utf8FromUnicode(request);
  }
}

// A character reference must name a character: one to a surrogate or past U+10FFFF makes the
// text no document, in a text or an attribute, however its number is written. Where a reference
// is no reference (a comment, a CDATA section, no ";") nothing is refused.
TEST(RequestDocumentTest, AReferenceToNoCharacterIsNoDocument) {
  for (const char16_t* reference :
       {u"&#xD800;", u"&#xdfff;", u"&#55296;", u"&#57343;", u"&#x110000;", u"&#1114112;",
        u"&#x0000D800;", u"&#xFFFFFFFF;", u"&#x100000041;", u"&#4294967361;"}) {
    for (const std::u16string& request :
         {u"<r><a>1" + std::u16string(reference) + u"2</a></r>",
          u"<r type=\"Issue" + std::u16string(reference) + u"Card\"/>",
          u"<r><a><b>" + std::u16string(reference) + u"</b></a><c/></r>"}) {
      EXPECT_THROW(RequestDocument document(request), RequestSyntaxError)
          << Utf8FromUnicode(request);
    }
  }
  static const struct {
    const char16_t* request;
    const char* text;  // GBK
  } read[] = {
      {u"<r><a>&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#1114111;</a></r>", "?\xAA\xA1????"},
      {u"<r><a><![CDATA[&#xD800;]]><!-- &#x110000; --></a></r>", "&#xD800;"},
      {u"<r><a>&#xD800</a></r>", "&#xD800"},
      {u"<r><a>&#xFEFF;1<![CDATA[\uFEFF]]></a></r>", "?1?"},  // a byte-order mark, at the start too
  };
  for (const auto& c : read) {
    const RequestDocument document(c.request);
    ASSERT_EQ(document.ChildCount(), 1u);
    EXPECT_EQ(document.ChildText(0), c.text) << Utf8FromUnicode(c.request);
  }
}

// A caller that shows the request with parts left out finds the root where the reader found it.
TEST(RequestDocumentTest, TheRootIsFoundInTheParsedText) {
  static const struct {
    const char16_t* request;
    std::size_t rootOffset;
  } cases[] = {
      {u"<r/>", 0},
      {u"<?xml version=\"1.0\"?>\n<r/>", 22},
      {u"<!--<x>--><r/>", 10},
      {u"<!--张三--><r/>", 13},  // offsets count UTF-8 bytes
      {u"\xFEFF<r/>", 3},
  };
  for (const auto& c : cases) {
    const RequestDocument document(c.request);
    EXPECT_EQ(document.Utf8(), Utf8FromUnicode(c.request));
    EXPECT_EQ(document.RootOffset(), c.rootOffset) << Utf8FromUnicode(c.request);
  }
}

}  // namespace
}  // namespace vireo::test
