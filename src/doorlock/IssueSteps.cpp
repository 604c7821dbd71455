#include "doorlock/IssueSteps.h"

#include "doorlock/BaseDoorlock.h"
#include "recordstore/RecordStore.h"
#include "settings/SysOption.h"
#include "text/Convert.h"

namespace vireo {
namespace {

constexpr std::int32_t kRoomCard = 1;

TDateTime CardStartTime(const RequestContext& context, const IssueCardInput& input,
                        const TSysOption& options, RecordStore* store, const std::string& roomKey,
                        const std::function<TDateTime()>& clock) {
  if (!options.UseNativeDoorlockDb) return input.CheckIn;
  if (input.IsCopy && store != nullptr) {
    // A copy opens the door from the same moment as the card it copies; a room without one
    // gets it now, before the device is called, so that further copies agree with this one.
    // A look-up that failed says nothing of the room: the copy starts now, and whatever time
    // the room has stays, for the copies after the store is back.
    const StoreResult<TDateTime> stored = store->LookUpLastCheckInTime(context, roomKey);
    if (stored.Ok() && *stored.Value != 0) return *stored.Value;
    const TDateTime start = IncMinutes(clock(), -std::int64_t{options.DelayMinutes});
    if (stored.Ok()) store->SetLastCheckInTime(context, roomKey, start, RoomTimeStep::FirstCopy);
    return start;
  }
  return IncMinutes(clock(), -std::int64_t{options.DelayMinutes});
}

}  // namespace

std::string RoomKey(const IssueCardInput& input) {
  return input.BuildingCode + input.FloorCode + input.RoomNo;
}

bool RunIssueSteps(const RequestContext& context, const IssueCardInput& input,
                   const TSysOption& options, TBaseDoorlock* device, RecordStore* store,
                   std::int64_t& cardNo, const std::function<TDateTime()>& clock) {
  cardNo = 0;
  const std::string roomKey = RoomKey(input);
  const TDateTime start = CardStartTime(context, input, options, store, roomKey, clock);

  bool issued = false;
  if (device != nullptr) {
    issued = device->IssueCard(input.RegisterId, input.BuildingCode, input.FloorCode, input.RoomNo,
                               input.GuestName, start, start, input.CheckOut, input.CheckOut,
                               input.IsCopy, cardNo);
  }
  if (store == nullptr) return issued;
  if (issued && options.UseNativeDoorlockDb && !input.IsCopy) {
    store->SetLastCheckInTime(context, roomKey, start, RoomTimeStep::NewCard);
  }
  if (options.SaveDoorlockRecord) {
    store->AddIssueCardRecord(context, {.RegisterId = input.RegisterId,
                                        .CardNo = IntToStr(cardNo),
                                        .RoomNo = roomKey,
                                        .CardType = kRoomCard,
                                        .LastCheckInTime = start,
                                        .CheckInTime = input.CheckIn,
                                        .CheckOutTime = input.CheckOut,
                                        .IsCopy = input.IsCopy,
                                        .GuestName = input.GuestName,
                                        .OpratingTime = clock()});
  }
  return issued;
}

}  // namespace vireo
