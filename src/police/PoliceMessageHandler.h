#pragma once

#include <memory>
#include <string>

#include "host/Connection.h"
#include "police/BasePolice.h"

namespace vireo {

class TLogFile;

// Answers every police request, whatever it says, with the guest on the police device: one
// read per request. One handler per connection, on that connection's worker thread.
class TPoliceMessageHandler : public MessageHandler {
 public:
  // Neither is owned; both must outlive the handler. A null `device` reads no guest.
  TPoliceMessageHandler(TBasePolice* device, TLogFile& log);

  // Logs the request, reads the guest and replies "<PoliceResponse>" with the guest's XML, or
  // the empty police reply when there is no guest. An error from the device or the guest's XML
  // propagates: nothing is replied or logged after the request then.
  void HandleMessage(Connection& connection, const std::u16string& text) override;

 private:
  void SendResponse(Connection& connection, std::unique_ptr<TGuest> guest);

  TBasePolice* const device_;
  TLogFile& log_;
};

}  // namespace vireo
