#include "request/MaskedRequest.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "request/RequestDocument.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {
namespace {

// The reader keeps element texts, not where they stand in the request, so the masked text is
// made from the request's own text: the root's direct children are found by a scan that knows
// the markup the reader accepts, checked against the reader's children, and the contents of the
// chosen positions cut out.

constexpr std::size_t kNone = std::string_view::npos;

struct RawChild {
  std::string_view name;
  std::size_t tagEnd;  // just past the start tag's '>'
  bool selfClosing;
  std::size_t contentEnd;  // the '<' of the end tag; tagEnd when self-closing
};

// Just past the '>' that ends the tag opening at `open`; quoted attribute values may hold '>'.
std::size_t PastTag(std::string_view text, std::size_t open) {
  char quote = 0;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return kNone;
}

std::size_t PastMarker(std::string_view text, std::size_t from, std::string_view marker) {
  const std::size_t at = text.find(marker, from);
  return at == kNone ? kNone : at + marker.size();
}

std::string_view TagName(std::string_view text, std::size_t open) {
  std::size_t end = open + 1;
  while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ' && text[end] != '/' &&
         text[end] != '>') {
    ++end;
  }
  return text.substr(open + 1, end - open - 1);
}

// The direct children of the element whose start tag opens at `open`; none when the markup
// does not end as expected.
std::optional<std::vector<RawChild>> ScanChildren(std::string_view text, std::size_t open) {
  std::size_t pos = PastTag(text, open);
  if (pos == kNone) return std::nullopt;
  std::vector<RawChild> children;
  if (text[pos - 2] == '/') return children;
  int depth = 0;
  while (pos != kNone) {
    const std::size_t lt = text.find('<', pos);
    if (lt == kNone) return std::nullopt;
    const std::string_view rest = text.substr(lt);
    if (rest.starts_with("<!--")) {
      pos = PastMarker(text, lt + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      pos = PastMarker(text, lt + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      pos = PastMarker(text, lt + 2, "?>");
    } else if (rest.starts_with("<!")) {
      return std::nullopt;
    } else if ((pos = PastTag(text, lt)) == kNone) {
      return std::nullopt;
    } else if (rest.starts_with("</")) {
      if (depth == 0) return children;
      if (--depth == 0) children.back().contentEnd = lt;
    } else {
      const bool selfClosing = text[pos - 2] == '/';
      if (depth == 0) children.push_back({TagName(text, lt), pos, selfClosing, pos});
      if (!selfClosing) ++depth;
    }
  }
  return std::nullopt;
}

// The scan and the reader must agree on every child, or nothing can be masked for certain.
bool SameChildren(const std::vector<RawChild>& raw, const RequestDocument& parsed) {
  if (raw.size() != parsed.ChildCount()) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].name != parsed.ChildName(i)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> MaskedRequest(const RequestDocument& parsed,
                                         const std::vector<std::size_t>& positions) {
  // The scan runs on the text the reader parsed, so that its offsets are the reader's.
  const std::string& utf8 = parsed.Utf8();
  const std::size_t open = parsed.RootOffset();
  if (open >= utf8.size() || utf8[open] != '<') return std::nullopt;
  const auto raw = ScanChildren(utf8, open);
  if (!raw || !SameChildren(*raw, parsed)) return std::nullopt;

  std::string logged;
  std::size_t copied = 0;
  for (const std::size_t i : positions) {
    if (i >= raw->size()) break;
    const RawChild& child = (*raw)[i];
    if (child.selfClosing) {
      logged.append(utf8, copied, child.tagEnd - 2 - copied);
      logged.append(">***</").append(child.name).append(">");
      copied = child.tagEnd;
    } else {
      logged.append(utf8, copied, child.tagEnd - copied).append("***");
      copied = child.contentEnd;
    }
  }
  logged.append(utf8, copied);
  return Gbk(logged);
}

std::string UnshownRequest(const std::string& gbkRequest) {
  if (gbkRequest.empty()) return {};
  return Gbk("（无法解析的消息，共") + IntToStr(static_cast<std::int64_t>(gbkRequest.size())) +
         Gbk("字节，内容不记录）");
}

}  // namespace vireo
