#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/Activity.h"
#include "net/ClientTurnLock.h"
#include "net/Connection.h"
#include "request/ReceivedRequest.h"
#include "text/DateTime.h"

namespace vireo {

// The door-lock operations as the activity list names them.
inline constexpr ActivityOperation kIssueCardOperation{"发卡"};
inline constexpr ActivityOperation kReadCardOperation{"读卡"};
inline constexpr ActivityOperation kEraseCardOperation{"注销卡"};

class RequestDocument;

class TBaseDoorlock;
class TDoorlockRecordManager;
class TLogFile;
class TSysOption;

namespace doorlock {

// The reply of one door-lock request.
struct TResponse {
  std::string RequestID;  // always empty
  std::string ResultCode;
  std::string ResultMessage;
  std::int64_t CardNo = 0;

  // The DoorResponse element, pieces joined without a declaration; each value with its "&", "<"
  // and ">" escaped (XmlText), so that no value can add or end an element.
  std::string ToXml() const;
};

}  // namespace doorlock

// Issues, reads and erases room cards for the front desk. One handler per connection, on that
// connection's worker thread; the device, the store, the settings and the log are shared with
// other workers and serialise themselves.
class TDoorlockMessageHandler : public MessageHandler {
 public:
  // None is owned; all must outlive the handler. A null `device` fails every card operation;
  // a null `store` keeps no room times and no issue records. `deviceTurns`, shared by every
  // handler of the device, takes the desks' card operations in turn (each waits for its
  // client's turn there before it calls the device); null: in whatever order the device's own
  // lock takes them. The issue steps take the present time from `clock`.
  TDoorlockMessageHandler(TBaseDoorlock* device, TLogFile& log, const TSysOption& options,
                          TDoorlockRecordManager* store, ClientTurnLock* deviceTurns = nullptr,
                          std::function<TDateTime()> clock = Now);

  // Logs the request, runs the operation its type names and replies. An unknown type gets no
  // reply. Text that is not one XML document throws RequestSyntaxError; an IssueCard with fewer
  // than eleven children or a date-time that does not read throws ConvertError. Nothing is
  // replied, stored or logged after that.
  void HandleMessage(Connection& connection, const RequestContext& context,
                     const std::u16string& text) override;

  // The operations for the client of `context`.
  bool DoIssueCard(const RequestContext& context, const RequestDocument& request,
                   std::int64_t& cardNo);
  bool DoReadCard(const RequestContext& context, std::int64_t& cardNo);
  bool DoEraseCard(const RequestContext& context);
  void SendResponse(Connection& connection, const doorlock::TResponse& response);

 private:
  TBaseDoorlock* const device_;
  TLogFile& log_;
  const TSysOption& options_;
  TDoorlockRecordManager* const store_;
  ClientTurnLock* const deviceTurns_;
  const std::function<TDateTime()> clock_;
};

// What the log shows of a request after the received marker (LoggedRequest): as received, or,
// when the hotel keeps guests' data out of the log (`logGuestData` false), with the contents of
// child 5, the guest's name, shown as "***" (whatever the type, a request with fewer children as
// it stands); text whose children cannot be told apart for certain shows only its length.
RequestLogRule DoorlockLogRule(bool logGuestData);

// The copy flag: "True" or "False" in any letter case, or a number (0 false, any other
// true): a whole number, decimal or hexadecimal, or a decimal one with an optional sign, digits,
// a decimal point and an exponent ("+1.5", "1e3", ".5"); any other text is false.
bool ReadCopyFlag(std::string_view text);

}  // namespace vireo
