#pragma once

#include <cstdint>
#include <string>

#include "recordstore/RecordTypes.h"

namespace vireo {

// What the card-issue steps need of a record store: the rooms' last check-in times and a record
// of every attempt. The database behind it is TDoorlockRecordManager; tests put a fake in its
// place that fails or gives up on cue. Texts GBK; a date-time of 0 means "no time stored".
// Failures are reported as RecordTypes.h says: logged, and only the look-up returns one.
class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // The room's LastCheckInTime, 0 when the room has no row or no time; no value when the
  // look-up failed or its caller gave up, so that a copy card can tell that from a new room.
  virtual StoreResult<TDateTime> LookUpLastCheckInTime(const std::string& roomKey) = 0;
  // Updates the room's time, adding the room when it has no row; one unit as a whole, also
  // towards other programs sharing the database: either the time is stored or nothing is.
  virtual void SetLastCheckInTime(const std::string& roomKey, TDateTime time) = 0;
  // Adds a room row and logs "新建房间" followed by the key; a room that has a row already
  // (one whose time did not read, so the caller took it for missing) gets its time set instead.
  virtual void AddRoom(const std::string& roomKey, TDateTime time) = 0;
  virtual void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                                  const std::string& roomNo, std::int32_t cardType,
                                  TDateTime lastCheckInTime, TDateTime checkInTime,
                                  TDateTime checkOutTime, bool isCopy, const std::string& guestName,
                                  TDateTime opratingTime) = 0;
};

}  // namespace vireo
