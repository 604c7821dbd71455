#include "request/RequestDocument.h"

#include <algorithm>
#include <pugixml.hpp>

#include "text/Text.h"

namespace vireo {
namespace {

// Blanks-only text is kept (a one-blank building code is a building code), and the document is
// read as a fragment so that whatever stands beside the root is seen and can be refused: the
// parser otherwise drops text after the root and takes a second root silently.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_fragment;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool AllXmlSpace(std::string_view text) {
  for (const char c : text) {
    if (!IsXmlSpace(c)) return false;
  }
  return true;
}

bool IsDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Throws when `raw`, a text or attribute value as written, holds a character reference to no
// character: a surrogate or a number past U+10FFFF. XML calls such a document not well-formed;
// the parser would write the number's bytes all the same, as no UTF-8 (or, past 32 bits, as some
// other character). The references are those the parser expands: "&#", an "x" for hexadecimal,
// one digit or more and ";".
void RefuseReferencesToNoCharacter(std::string_view raw) {
  for (std::size_t at = raw.find("&#"); at != std::string_view::npos; at = raw.find("&#", at + 1)) {
    std::size_t i = at + 2;
    const bool hex = i < raw.size() && raw[i] == 'x';
    if (hex) ++i;
    const std::size_t digits = i;
    char32_t code = 0;
    for (; i < raw.size() && IsDigit(raw[i], hex); ++i) {
      const char c = raw[i];
      const unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      code = std::min<char32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
    }
    if (i == digits || i == raw.size() || raw[i] != ';') continue;  // no reference: text as it is
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      throw RequestSyntaxError("a character reference to no character");
    }
  }
}

// The document read again as written, references unexpanded, for the check above: only texts
// and attribute values hold references.
void RefuseReferencesToNoCharacterIn(const std::string& utf8) {
  if (utf8.find("&#") == std::string::npos) return;
  pugi::xml_document raw;
  if (!raw.load_buffer(utf8.data(), utf8.size(), kParseOptions & ~pugi::parse_escapes,
                       pugi::encoding_utf8)) {
    return;  // the parse that counts says what is wrong
  }
  for (pugi::xml_node node = raw.first_child(); node;) {
    if (node.type() == pugi::node_pcdata) RefuseReferencesToNoCharacter(node.value());
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      RefuseReferencesToNoCharacter(attribute.value());
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
}

// The one root element; throws when anything but markup and white space stands beside it.
pugi::xml_node TheRoot(const pugi::xml_document& document) {
  pugi::xml_node root;
  for (const pugi::xml_node& node : document.children()) {
    switch (node.type()) {
      case pugi::node_element:
        if (root) throw RequestSyntaxError("more than one root element");
        root = node;
        break;
      case pugi::node_pcdata:
        if (!AllXmlSpace(node.value())) throw RequestSyntaxError("text outside the root element");
        break;
      case pugi::node_cdata:
        throw RequestSyntaxError("a CDATA section outside the root element");
      default:  // declaration, document type, comment, processing instruction
        break;
    }
  }
  if (!root) throw RequestSyntaxError("no root element");
  return root;
}

// All the text inside `element`, in document order.
std::string TextContent(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node node = element.first_child(); node;) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text += node.value();
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (!node.next_sibling() && node.parent() != element) node = node.parent();
    node = node.next_sibling();
  }
  return text;
}

// The values of the root's "type" attributes, the name matched as `match` says, in order.
std::vector<std::string> TypeValues(const pugi::xml_node& root, RequestDocument::TypeName match) {
  std::vector<std::string> values;
  for (const pugi::xml_attribute& attribute : root.attributes()) {
    const bool matches = match == RequestDocument::TypeName::Exact
                             ? std::string_view(attribute.name()) == "type"
                             : SameAsciiText(attribute.name(), "type");
    if (matches) values.push_back(TrimControl(Gbk(attribute.value())));
  }
  return values;
}

}  // namespace

bool RequestDocument::HasTypeInAnyCase(std::string_view value) const {
  for (const std::string& type : anyCaseTypes_) {
    if (type == value) return true;
  }
  return false;
}

RequestDocument::RequestDocument(std::u16string_view text) : utf8_(Utf8FromUnicode(text)) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(utf8_.data(), utf8_.size(), kParseOptions, pugi::encoding_utf8);
  if (!parsed) throw RequestSyntaxError(parsed.description());
  RefuseReferencesToNoCharacterIn(utf8_);
  const pugi::xml_node root = TheRoot(document);

  // The parser points at the name; the '<' stands just before it.
  const std::ptrdiff_t name = root.offset_debug();
  rootOffset_ = name > 0 ? static_cast<std::size_t>(name) - 1 : 0;
  const std::vector<std::string> exact = TypeValues(root, TypeName::Exact);
  if (!exact.empty()) exactType_ = exact.front();
  anyCaseTypes_ = TypeValues(root, TypeName::AnyCase);
  if (!anyCaseTypes_.empty()) anyCaseType_ = anyCaseTypes_.front();
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() == pugi::node_element) {
      children_.push_back({child.name(), Gbk(TextContent(child))});
    }
  }
}

std::optional<RequestDocument> ParseRequest(std::u16string_view text, std::exception_ptr& error) {
  try {
    return RequestDocument(text);
  } catch (const RequestSyntaxError&) {
    error = std::current_exception();
    return std::nullopt;
  }
}

}  // namespace vireo
