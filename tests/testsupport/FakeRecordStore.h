#pragma once

#include <map>
#include <string>
#include <vector>

#include "recordstore/RecordStore.h"

namespace vireo::test {

// A record store in memory for the issue steps, which fails or gives up on cue: a look-up then
// returns no value (as the store does after logging), and a write is dropped.
class FakeRecordStore final : public RecordStore {
 public:
  enum class LookUp { Answers, Fails, GivesUp };

  struct Record {
    std::string registerId, cardNo, roomNo;
    TDateTime lastCheckInTime = 0, checkInTime = 0, checkOutTime = 0;
    bool isCopy = false;
  };

  StoreResult<TDateTime> LookUpLastCheckInTime(const std::string& roomKey) override {
    ++lookUps;
    switch (lookUp) {
      case LookUp::Fails:
        return StoreResult<TDateTime>::Failed("the database failed");
      case LookUp::GivesUp:
        return StoreResult<TDateTime>::Failed("the database did not answer in time");
      case LookUp::Answers:
        break;
    }
    const auto room = rooms.find(roomKey);
    return {room == rooms.end() ? 0 : room->second, {}};
  }
  void SetLastCheckInTime(const std::string& roomKey, TDateTime time) override {
    calls.push_back("Set " + roomKey);
    if (!failWrites) rooms[roomKey] = time;
  }
  void AddRoom(const std::string& roomKey, TDateTime time) override {
    calls.push_back("Add " + roomKey);
    if (!failWrites) rooms[roomKey] = time;
  }
  void AddIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                          const std::string& roomNo, std::int32_t, TDateTime lastCheckInTime,
                          TDateTime checkInTime, TDateTime checkOutTime, bool isCopy,
                          const std::string&, TDateTime) override {
    calls.push_back("Record " + roomNo);
    if (!failWrites) {
      records.push_back(
          {registerId, cardNo, roomNo, lastCheckInTime, checkInTime, checkOutTime, isCopy});
    }
  }

  LookUp lookUp = LookUp::Answers;
  bool failWrites = false;
  std::map<std::string, TDateTime> rooms;
  std::vector<Record> records;
  std::vector<std::string>
      calls;  // the writes, in order: "Set <room>", "Add <room>", "Record <room>"
  int lookUps = 0;
};

}  // namespace vireo::test
