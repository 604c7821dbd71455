#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "recordstore/RecordTypes.h"

namespace vireo {

// How a read that its caller does not wait for ends: once, with the value, or with none and why.
template <class T>
using ReadDone = std::function<void(StoreResult<T>)>;

// What the records dialog needs of a record store: the pages and counts of T_IssueCardRecord,
// read without the caller waiting, so that the window goes on meanwhile. The database behind
// it is TDoorlockRecordManager; the dialog's tests put a fake in its place that answers when
// and how the test says.
//
// Each call returns at once and calls `done` exactly once, on a thread of the store's, never the
// caller's (the caller takes the result over to its own): with the value, or without one and
// the failure's text (GBK), as logged, or that the store did not answer within its Timeout. The
// read owns its arguments, so its caller may be gone by then.
class RecordReads {
 public:
  virtual ~RecordReads() = default;

  // The records that `filter` takes, newest first (OpratingTime, then the order of writing), at
  // most `limit` of them, starting after `after` (none: from the newest). Rows without an
  // OpratingTime are not listed.
  virtual void QueryIssueCardRecords(const IssueCardFilter& filter,
                                     const std::optional<IssueCardCursor>& after, int limit,
                                     ReadDone<IssueCardPage> done) = 0;
  // How many records `filter` takes.
  virtual void CountIssueCardRecords(const IssueCardFilter& filter,
                                     ReadDone<std::int64_t> done) = 0;
};

}  // namespace vireo
