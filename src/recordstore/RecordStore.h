#pragma once

#include <string>

#include "recordstore/RecordTypes.h"
#include "request/RequestContext.h"

namespace vireo {

// What the card-issue steps need of a record store: the rooms' last check-in times and a record
// of every attempt. The database behind it is TDoorlockRecordManager; tests put a fake in its
// place that fails or gives up on cue. Texts GBK; a date-time of 0 means "no time stored".
// Failures are reported as RecordTypes.h says: logged, and only the look-up returns one.
// `context` names the request an operation serves: the store takes its clients in turn, so that
// one desk's many card issues do not keep another desk's waiting behind all of them.
class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // The room's LastCheckInTime, 0 when the room has no row or no time; no value when the
  // look-up failed or its caller gave up, so that a copy card can tell that from a new room.
  virtual StoreResult<TDateTime> LookUpLastCheckInTime(const RequestContext& context,
                                                       const std::string& roomKey) = 0;
  // Stores the room's time, adding the room when it has no row (and then logging "新建房间"
  // followed by the key); one unit as a whole, also towards other programs sharing the
  // database: either the time is stored or nothing is. `step` names the operation in the log
  // when its caller gives up.
  virtual void SetLastCheckInTime(const RequestContext& context, const std::string& roomKey,
                                  TDateTime time, RoomTimeStep step) = 0;
  virtual void AddIssueCardRecord(const RequestContext& context, const IssueCardRecord& record) = 0;
};

}  // namespace vireo
