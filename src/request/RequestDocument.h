#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// Text that is not one XML document.
class RequestSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A card request as the front desk wrote it: one XML document whose root's attribute "type" names
// the operation and whose root's child elements carry the values, by position. The door-lock and
// member-card handlers read their requests only through this class, so that both read alike.
//
// The request's Unicode text is parsed, so character references and the predefined entities are
// the characters they name; every text handed out is then GBK, a character that GBK lacks becoming
// "?". An element's text is all of the text inside it in document order (its text and CDATA
// sections, around comments and processing instructions and inside child elements), blanks kept.
// A plain value: nothing of the parser is kept.
class RequestDocument {
 public:
  // How the root's attribute "type" is found: its name exactly as written, or without regard
  // to ASCII letter case.
  enum class TypeName { Exact, AnyCase };

  // Parses the request as the listener decoded it. Throws RequestSyntaxError unless the text is
  // exactly one root element with nothing outside it but an XML declaration, a document type
  // declaration, comments, processing instructions and white space, and unless every character
  // reference names a character (none to a surrogate or past U+10FFFF). A reference to
  // character 0 ends the text it stands in.
  explicit RequestDocument(std::u16string_view text);

  // The value of the root's attribute "type" (the first one that matches), without the
  // characters up to code 32 around it; empty when there is none.
  const std::string& Type(TypeName match) const {
    return match == TypeName::Exact ? exactType_ : anyCaseType_;
  }

  // Whether any of the root's attributes named "type" in any ASCII letter case holds `value`
  // (without the characters up to code 32 around it).
  bool HasTypeInAnyCase(std::string_view value) const;

  // The root's child elements, counted from 0 in document order; their names play no part.
  std::size_t ChildCount() const { return children_.size(); }
  // The text of child `position`, which must be below ChildCount().
  const std::string& ChildText(std::size_t position) const { return children_[position].text; }

  // Where the request stands as parsed, for a caller that shows it with parts left out: the text
  // as UTF-8, the offset of the '<' that opens the root there, and the children's names (UTF-8).
  const std::string& Utf8() const { return utf8_; }
  std::size_t RootOffset() const { return rootOffset_; }
  const std::string& ChildName(std::size_t position) const { return children_[position].name; }

 private:
  struct Child {
    std::string name;  // UTF-8
    std::string text;  // GBK
  };

  std::string utf8_;
  std::size_t rootOffset_ = 0;
  std::string exactType_;
  std::string anyCaseType_;
  std::vector<std::string> anyCaseTypes_;  // every "type" attribute in any case, in order
  std::vector<Child> children_;
};

// The request parsed, or nothing with `error` holding its RequestSyntaxError: for a handler that
// logs every request, parsed or not, before it gives up on one that does not parse.
std::optional<RequestDocument> ParseRequest(std::u16string_view text, std::exception_ptr& error);

}  // namespace vireo
