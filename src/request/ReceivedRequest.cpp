#include "request/ReceivedRequest.h"

#include "request/MaskedRequest.h"
#include "text/Text.h"

namespace vireo {

std::string LoggedRequest(std::u16string_view text, const RequestDocument* parsed,
                          const RequestLogRule& rule) {
  const std::string request = GbkFromUnicode(text);
  if (rule.ShowAll) return request;
  // Such text may still carry what the rule leaves out where no scan can find it for certain.
  if (parsed == nullptr) return UnshownRequest(request);
  // Any letter case: a handler may take only one spelling of "type" for its operation, but a
  // front desk that wrote another still sent what the rule leaves out.
  if (!rule.OnlyOfType.empty() && !parsed->HasTypeInAnyCase(rule.OnlyOfType)) return request;
  return MaskedRequest(*parsed, rule.Hidden).value_or(UnshownRequest(request));
}

std::string LoggedRequest(std::u16string_view text, const RequestLogRule& rule) {
  const ReceivedRequest received(text, rule);
  return received.Logged();
}

ReceivedRequest::ReceivedRequest(std::u16string_view text, const RequestLogRule& rule)
    : syntaxError_(),
      document_(ParseRequest(text, syntaxError_)),
      logged_(LoggedRequest(text, document_ ? &*document_ : nullptr, rule)) {
  if (rule.ShowAll) {
    RequestLogRule masked = rule;
    masked.ShowAll = false;
    masked_ = LoggedRequest(text, document_ ? &*document_ : nullptr, masked);
  }
}

const RequestDocument& ReceivedRequest::Document() const {
  if (!document_) std::rethrow_exception(syntaxError_);
  return *document_;
}

}  // namespace vireo
