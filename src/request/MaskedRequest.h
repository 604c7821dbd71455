#pragma once

// A request as the log shows it with parts left out: the door-lock and member-card handlers keep
// a member's password (and, where the hotel wants it, a guest's name) out of their log lines.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vireo {

class RequestDocument;

// The request's text as `parsed` read it, in GBK, with the contents of the root's children at
// `positions` (ascending; those past the last child ignored) each shown as "***": an empty
// "<c/>" becomes "<c>***</c>", so that an empty text is not told apart from any other. Every
// other character stays. None when the children cannot be found in the text for certain: a scan
// of the markup must find exactly the children that the reader found.
std::optional<std::string> MaskedRequest(const RequestDocument& parsed,
                                         const std::vector<std::size_t>& positions);

// What the log shows of a request whose parts cannot be left out: only its length in GBK bytes,
// "（无法解析的消息，共N字节，内容不记录）"; nothing for an empty request.
std::string UnshownRequest(const std::string& gbkRequest);

}  // namespace vireo
