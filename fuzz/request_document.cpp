// The reader of card requests. Two ways in, chosen by bit 7 of byte 0:
//
// - Built (bit 7 clear): a document is written from the input the way a front desk may write it,
//   every text in pieces as raw characters, references, predefined entities and CDATA sections,
//   with comments, processing instructions and elements inside, a declaration and comments
//   around the root; the reader must give back each child's characters, in GBK, each as itself
//   or as exactly one "?", and the type.
//   Byte 0: bit 0 a declaration, bit 1 a document type, bit 2 comments around the root, bit 3
//   the type attribute's name in capitals. Then instructions, one byte each with its arguments:
//   low three bits 0 the next child, 1 a character (3 bytes) raw, 2 as a decimal reference, 3 as
//   a hexadecimal reference, 4 a CDATA section of up to 7 characters, 5 a comment or an
//   instruction, 6 open an element inside, 7 close it; bits 3-7 choose among the forms.
// - Raw (bit 7 set): the rest is the request as it comes off the wire. Whatever it is, the reader
//   either refuses it or reads it into a document that agrees with its text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "request/RequestDocument.h"
#include "text/Text.h"

namespace vireo::fuzz {
namespace {

// A character that may stand in a request: no zero (the framing ends there), no lone surrogate
// (the wire's decoding refuses them).
char32_t TakeCharacter(Input& input) {
  const std::uint32_t raw = input.Take<std::uint16_t>() | (input.Take<std::uint8_t>() << 16);
  char32_t code = raw % 0x110000;
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) code = 0x4E2D;
  return code;
}

std::u16string Number(std::uint32_t value, unsigned base) {
  const char16_t digits[] = u"0123456789abcdef";
  std::u16string text;
  do {
    text.insert(text.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return text;
}

// A character as it may stand raw in text: markup characters by their entities, and a carriage
// return as a reference, since a raw one reads as a line feed.
void WriteRaw(std::u16string& document, char32_t code, bool entity) {
  switch (code) {
    case '<':
      document += u"&lt;";
      return;
    case '&':
      document += u"&amp;";
      return;
    case '>':
      document += entity ? u"&gt;" : u">";
      return;
    case '"':
      document += entity ? u"&quot;" : u"\"";
      return;
    case '\'':
      document += entity ? u"&apos;" : u"'";
      return;
    case '\r':
      document += u"&#13;";
      return;
    default:
      AppendUtf16(document, code);
  }
}

// Every character put in comes out as itself or as exactly one "?" (one that code page 936
// lacks), never as nothing and never as two: read back, the text holds one character for each.
void RequireEachCharacterKept(std::u16string_view put, const std::string& gbk) {
  const std::u16string back = UnicodeFromGbk(gbk);
  std::size_t j = 0;
  for (std::size_t i = 0; i < put.size(); ++i, ++j) {
    const bool pair = put[i] >= 0xD800 && put[i] <= 0xDBFF && i + 1 < put.size();
    Require(j < back.size(), "no character vanishes");
    Require(back[j] == u'?' || (!pair && back[j] == put[i]),
            "a character comes out as itself or as one \"?\"");
    if (pair) ++i;
  }
  Require(j == back.size(), "no character comes out as more than one");
}

void CheckBuilt(Input& input, std::uint8_t flags) {
  std::u16string document;
  if ((flags & 0x01) != 0) document += u"<?xml version=\"1.0\" encoding=\"GBK\"?>\n";
  if ((flags & 0x02) != 0) document += u"<!DOCTYPE DoorRequest>";
  if ((flags & 0x04) != 0) document += u" <!-- before --> ";
  const std::u16string type = u" \tIssue&#67;ard ";
  document += (flags & 0x08) != 0 ? u"<DoorRequest TYPE=\"" : u"<DoorRequest type=\"";
  document += type + u"\">";

  std::vector<std::u16string> expected(1);
  document += u"<c>";
  int depth = 0;
  while (!input.Rest().empty()) {
    const auto op = input.Take<std::uint8_t>();
    const unsigned form = op >> 3;
    std::u16string& text = expected.back();
    switch (op & 0x07) {
      case 0:
        for (; depth > 0; --depth) document += u"</i>";
        document += u"</c>\n<c>";
        expected.emplace_back();
        break;
      case 1: {
        const char32_t code = TakeCharacter(input);
        WriteRaw(document, code, (form & 1) != 0);
        AppendUtf16(text, code);
        break;
      }
      case 2:
      case 3: {
        const char32_t code = TakeCharacter(input);
        const bool hex = (op & 0x07) == 3;
        document += hex ? u"&#x" : u"&#";
        document += Number(code, hex ? 16 : 10) + u";";
        AppendUtf16(text, code);
        break;
      }
      case 4: {
        // A section cannot hold its own end: "]]>" is split over two sections.
        document += u"<![CDATA[";
        for (unsigned i = 0; i < (form & 7); ++i) {
          const char32_t code = TakeCharacter(input);
          if (code == '>' && text.size() >= 2 && text.ends_with(u"]]")) {
            document += u"]]><![CDATA[";
          }
          if (code == '\r') {
            document += u"]]>&#13;<![CDATA[";
          } else {
            AppendUtf16(document, code);
          }
          AppendUtf16(text, code);
        }
        document += u"]]>";
        break;
      }
      case 5:
        document += (form & 1) != 0 ? u"<!-- <c>x</c> -->" : u"<?note <c>x</c>?>";
        break;
      case 6:
        document += (form & 1) != 0 ? u"<i a=\"&lt;\">" : u"<i>";
        ++depth;
        break;
      case 7:
        if (depth > 0) {
          document += u"</i>";
          --depth;
        } else {
          document += u"<i/>";
        }
        break;
    }
  }
  for (; depth > 0; --depth) document += u"</i>";
  document += u"</c></DoorRequest>";
  if ((flags & 0x04) != 0) document += u"\n<!-- after -->\n";

  const RequestDocument read(document);
  Require(read.Type(RequestDocument::TypeName::AnyCase) == "IssueCard", "the type is read");
  Require(read.Type(RequestDocument::TypeName::Exact) == ((flags & 0x08) != 0 ? "" : "IssueCard"),
          "the type's name is matched as asked");
  Require(read.ChildCount() == expected.size(), "every child is found");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Require(read.ChildText(i) == GbkFromUnicode(expected[i]),
            "a child's text is its characters, in GBK");
    RequireEachCharacterKept(expected[i], read.ChildText(i));
  }
}

void CheckRaw(Input& input) {
  const std::u16string text = DecodeRequest(input.TakeRequest());
  try {
    const RequestDocument read(text);
    Require(read.Utf8() == Utf8FromUnicode(text), "the text parsed is the request");
    Require(read.RootOffset() < read.Utf8().size() && read.Utf8()[read.RootOffset()] == '<',
            "the root is found where it opens");
    for (std::size_t i = 0; i < read.ChildCount(); ++i) {
      Require(!read.ChildName(i).empty(), "every child has its name");
    }
  } catch (const RequestSyntaxError&) {
  }
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  const auto flags = input.Take<std::uint8_t>();
  if ((flags & 0x80) != 0) {
    vireo::fuzz::CheckRaw(input);
  } else {
    vireo::fuzz::CheckBuilt(input, flags);
  }
  return 0;
}
