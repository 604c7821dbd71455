#pragma once

#include <memory>
#include <string>

#include "net/Activity.h"
#include "net/ClientTurnLock.h"
#include "net/Connection.h"
#include "police/BasePolice.h"

namespace vireo {

// The police operation as the activity list names it.
inline constexpr ActivityOperation kReadIdCardOperation{"读取身份证"};

class TLogFile;

// Answers every police request, whatever it says, with the guest on the police device: one
// read per request. One handler per connection, on that connection's worker thread.
class TPoliceMessageHandler : public MessageHandler {
 public:
  // None is owned; all must outlive the handler. A null `device` reads no guest. With
  // `logGuestData` false the reply is logged as LoggedGuest shows the guest; it is sent whole.
  // `deviceTurns`, shared by every handler of the device, takes the desks' reads in turn (each
  // waits for its client's turn there before it reads); null: in whatever order the device's
  // own lock takes them.
  TPoliceMessageHandler(TBasePolice* device, TLogFile& log, bool logGuestData = true,
                        ClientTurnLock* deviceTurns = nullptr);

  // Logs the request, reads the guest and replies "<PoliceResponse>" with the guest's XML, or
  // the empty police reply when there is no guest. An error from the device or the guest's XML
  // propagates: nothing is replied or logged after the request then.
  void HandleMessage(Connection& connection, const RequestContext& context,
                     const std::u16string& text) override;

 private:
  void SendResponse(Connection& connection, std::unique_ptr<TGuest> guest);

  TBasePolice* const device_;
  TLogFile& log_;
  const bool logGuestData_;
  ClientTurnLock* const deviceTurns_;
};

// The guest as the log shows it when the hotel keeps guests' data out of the log: the ID number
// with every character but its last four shown as one "*" each ("**************877X"; a number
// of four characters or fewer as it is), the name, the address and the birthday as "***" (an empty
// one stays empty); the other fields as they are. GBK characters count as one each.
TGuest LoggedGuest(const TGuest& guest);

}  // namespace vireo
