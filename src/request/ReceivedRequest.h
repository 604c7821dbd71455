#pragma once

// A request as a card handler receives it: parsed once, for its log line and its operation. The
// log line comes first, also for text that does not parse; the syntax error waits until after
// it. Each handler says by its rule what its log leaves out.

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "request/RequestDocument.h"

namespace vireo {

// What a handler's log line leaves out of the requests it receives.
struct RequestLogRule {
  // Every request as received, also text that does not parse: the hotel keeps guests' data in
  // its log.
  bool ShowAll = false;
  // The positions of the root's children whose contents are shown as "***" (MaskedRequest)...
  std::vector<std::size_t> Hidden;
  // ...in every request, or, when set, only in one whose "type" attribute has this value, the
  // attribute's name in any letter case; any other request shows as received.
  std::string OnlyOfType;
};

// The request as the log line shows it after the received marker, in GBK, under `rule`. Text that
// does not parse (`parsed` null), or whose children cannot be found in it for certain, shows
// only its length (UnshownRequest), unless the rule shows all.
std::string LoggedRequest(std::u16string_view text, const RequestDocument* parsed,
                          const RequestLogRule& rule);
// The same for `text` as it came: the handlers' rules are tested through it.
std::string LoggedRequest(std::u16string_view text, const RequestLogRule& rule);

class ReceivedRequest {
 public:
  ReceivedRequest(std::u16string_view text, const RequestLogRule& rule);

  // What the log line shows of the request (LoggedRequest), GBK.
  const std::string& Logged() const { return logged_; }
  // The same under the rule with nothing shown beyond it (ShowAll off): what the log's copy in the
  // journal shows, whatever the hotel keeps in its daily log.
  const std::string& Masked() const { return masked_ ? *masked_ : logged_; }
  bool Parsed() const { return document_.has_value(); }
  // The request read; throws its RequestSyntaxError when it did not parse.
  const RequestDocument& Document() const;

 private:
  std::exception_ptr syntaxError_;  // before the document, whose parse may set it
  std::optional<RequestDocument> document_;
  std::string logged_;
  std::optional<std::string> masked_;  // only where it differs from logged_
};

}  // namespace vireo
