#pragma once

#include <cstdint>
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

  StoreResult<TDateTime> LookUpLastCheckInTime(const RequestContext& context,
                                               const std::string& roomKey) override {
    clients.push_back(context.clientKey);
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
  void SetLastCheckInTime(const RequestContext& context, const std::string& roomKey, TDateTime time,
                          RoomTimeStep step) override {
    clients.push_back(context.clientKey);
    calls.push_back((step == RoomTimeStep::FirstCopy ? "Set first copy's " : "Set ") + roomKey);
    if (!failWrites) rooms[roomKey] = time;
  }
  void AddIssueCardRecord(const RequestContext& context, const IssueCardRecord& record) override {
    clients.push_back(context.clientKey);
    calls.push_back("Record " + record.RoomNo);
    if (!failWrites) records.push_back(record);
  }

  LookUp lookUp = LookUp::Answers;
  bool failWrites = false;
  std::map<std::string, TDateTime> rooms;
  std::vector<IssueCardRecord> records;
  // The writes, in order: "Set <room>", "Set first copy's <room>", "Record <room>".
  std::vector<std::string> calls;
  int lookUps = 0;
  // The client key of every operation, look-ups included, in order.
  std::vector<std::uint32_t> clients;
};

}  // namespace vireo::test
