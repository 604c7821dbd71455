#pragma once

// The store's statements, each run on its connection's thread inside one operation. Texts GBK;
// each throws StoreError when the database fails it.

#include <cstdint>
#include <optional>
#include <string>

#include "recordstore/RecordTypes.h"

namespace vireo {

class StoreConnection;

// The rooms' times and the record of each attempt, for the issue steps.
TDateTime SelectLastCheckInTime(StoreConnection& c, const std::string& roomKey);
// One transaction: either the room's time is updated (the room added when it has no row) or
// nothing changes. Logs "新建房间" with the key after adding one.
void UpsertLastCheckInTime(StoreConnection& c, const std::string& roomKey, TDateTime time);
void InsertIssueCardRecord(StoreConnection& c, const IssueCardRecord& record);

// The records dialog's reads: a page of the records that `filter` takes, newest first, after
// `after`; and how many records it takes. Every value typed by the user travels as a bound
// value, never inside the statement's text.
IssueCardPage SelectIssueCardPage(StoreConnection& c, const IssueCardFilter& filter,
                                  const std::optional<IssueCardCursor>& after, int limit);
std::int64_t CountIssueCards(StoreConnection& c, const IssueCardFilter& filter);

}  // namespace vireo
