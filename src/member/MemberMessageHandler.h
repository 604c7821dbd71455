#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/Activity.h"
#include "net/ClientTurnLock.h"
#include "net/Connection.h"
#include "request/ReceivedRequest.h"

namespace vireo {

// The member-card operations as the activity list names them.
inline constexpr ActivityOperation kWriteMemberCardOperation{"写会员卡"};
inline constexpr ActivityOperation kReadMemberCardOperation{"读会员卡"};

class RequestDocument;
class TBaseMember;
class TLogFile;

namespace member {

// The reply of one member-card request; every field GBK, empty unless set.
struct TResponse {
  std::string RequestID;  // always empty
  std::string ResultCode;
  std::string ResultMessage;
  std::string CardNo;
  std::string Password;
  std::string ExpireDate;
  std::string GuestName;
  std::string Score;

  // The DoorResponse element, pieces joined without a declaration, with Password last; each
  // value with its "&", "<" and ">" escaped (XmlText), so that a card's or a request's text
  // cannot add or end an element.
  std::string ToXml() const;
};

// A request that ends without a reply because it lacks a position that its type needs.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace member

// Writes and reads member cards for the front desk. One handler per connection, on that
// connection's worker thread; the device and the log are shared with other workers and
// serialise themselves.
class TMemberMessageHandler : public MessageHandler {
 public:
  // None is owned; all must outlive the handler. A null `device` fails every card operation.
  // `deviceTurns`, shared by every handler of the device, takes the desks' card operations in
  // turn (each waits for its client's turn there before it calls the device); null: in whatever
  // order the device's own lock takes them.
  TMemberMessageHandler(TBaseMember* device, TLogFile& log, ClientTurnLock* deviceTurns = nullptr);

  // Logs the request (see LoggedRequest), runs the operation its type names and replies. An
  // unknown type gets no reply. Text that is not one XML document (RequestSyntaxError), a request
  // without a position its type needs (member::RequestError), or a ReadMemberCard whose read flag
  // is no whole number (ConvertError) throws before the device is called: nothing is replied and
  // nothing more is logged.
  void HandleMessage(Connection& connection, const RequestContext& context,
                     const std::u16string& text) override;

  // The operations for the client of `context`.
  // Positions 1 to 4 and the channel of position 5 to WriteCard. Throws member::RequestError when
  // one of positions 0 to 4 is missing.
  bool DoWriteCard(const RequestContext& context, const RequestDocument& request);
  bool DoReadCard(const RequestContext& context, bool readFlag, std::optional<std::string>& cardNo,
                  std::optional<std::string>& password, std::optional<std::string>& expireDate,
                  std::optional<std::string>& name, std::optional<std::string>& score,
                  std::int32_t channel);
  void SendResponse(Connection& connection, const member::TResponse& response);

 private:
  TBaseMember* const device_;
  TLogFile& log_;
  ClientTurnLock* const deviceTurns_;
};

// The request as the log shows it after the received marker, in GBK. A WriteMemberCard request
// keeps every character but the contents of its positions 2 to 4 (the member's password may be
// among them), each shown as "***", also when a later position is missing. Text that is not one
// XML document, or whose elements cannot be told apart for certain, is not shown at all: only its
// length in GBK bytes, since it may be a write request with a password in it. Any other request
// is shown as received (LoggedRequest under this rule).
RequestLogRule MemberLogRule();

// A whole number as requests carry it: the project's integer reading (decimal, or hexadecimal
// after "0x" or "$", optional sign, 32 bits) of the text without the characters up to code 32
// around it.
std::optional<std::int32_t> ReadWholeNumber(std::string_view text);

// The card number as the reply carries it: the ASCII letters and digits of a GBK text, in order.
// A double-byte character is dropped whole, also when its second byte reads as a letter.
std::string CleanCardNo(std::string_view gbk);

}  // namespace vireo
