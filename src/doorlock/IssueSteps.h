#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "request/RequestContext.h"
#include "text/DateTime.h"

namespace vireo {

class TBaseDoorlock;
class RecordStore;
class TSysOption;

// One room card to write, as the request handler and the test dialog hand it over. Texts GBK.
struct IssueCardInput {
  std::string RegisterId;
  std::string BuildingCode;
  std::string FloorCode;
  std::string RoomNo;
  std::string GuestName;
  TDateTime CheckIn = 0;   // already moved by the caller where it moves it
  TDateTime CheckOut = 0;  // handed to the device as the card's end
  bool IsCopy = false;
};

// The room key of the record store: building code, floor code and room number joined.
std::string RoomKey(const IssueCardInput& input);

// Writes the card and keeps the record store up to date:
// - the card's start is the check-in, or with UseNativeDoorlockDb the room's stored time for a
//   copy (the present time moved DelayMinutes earlier, stored at once, when the room has none)
//   and the present time moved DelayMinutes earlier for a new card; a copy whose look-up failed
//   (an error, the store's Timeout) takes the present time moved so too, and stores nothing;
// - a new card written with UseNativeDoorlockDb becomes the room's stored time;
// - with SaveDoorlockRecord every attempt is recorded, whatever the result, stamped with the
//   present time.
// The present time is `clock`'s (the program's clock: Now, unless a test sets another).
// Null `device` or `store` are allowed: no device fails the write, no store keeps nothing.
// `cardNo` is set to 0 first and then holds what the device handed back, also on failure.
// Returns the device's result. `context` is the request's (NoClient() for the window's Test
// command): the store takes its operations in that client's turn.
bool RunIssueSteps(const RequestContext& context, const IssueCardInput& input,
                   const TSysOption& options, TBaseDoorlock* device, RecordStore* store,
                   std::int64_t& cardNo, const std::function<TDateTime()>& clock = Now);

}  // namespace vireo
