#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/DateTime.h"

namespace vireo {

// How the store reports a failure, one way for every operation:
// - every failure is written to the log by the store as one entry (the driver's message in
//   GBK), whoever called;
// - an operation whose caller acts on failure (a look-up that decides a card's start, the
//   records dialog's reads) returns a StoreResult: its value, or no value and the failure's text;
// - the writes return nothing: the card is issued whatever the store does.
template <class T>
struct StoreResult {
  std::optional<T> Value;  // empty when the operation failed or its caller gave up
  std::string Error;       // GBK: why there is no value; empty when there is one

  static StoreResult Failed(std::string error) { return {std::nullopt, std::move(error)}; }
  bool Ok() const { return Value.has_value(); }
};

// One row of T_IssueCardRecord: the attempt that the issue steps record, and the row that the
// records dialog reads back. Texts GBK; a date-time read back that is empty (or does not read)
// is 0.
struct IssueCardRecord {
  std::string RegisterId;
  std::string CardNo;
  std::string RoomNo;
  std::int32_t CardType = 0;
  TDateTime LastCheckInTime = 0;
  TDateTime CheckInTime = 0;
  TDateTime CheckOutTime = 0;
  bool IsCopy = false;
  std::string GuestName;
  TDateTime OpratingTime = 0;
};

// Which step of a card issue stores a room's time. The store does the same for both: it sets the
// time, adding the room when it has no row. Only the log tells them apart, when the caller gives
// up after the Timeout: it names the operation that was left undone ("记录库操作
// SetLastCheckInTime …" or "记录库操作 AddRoom …").
enum class RoomTimeStep {
  NewCard,    // a new card was written: its start becomes the room's time
  FirstCopy,  // a copy for a room without a time: its start is stored before the device writes
};

// Which records a query takes; an empty text takes any. Texts GBK.
struct IssueCardFilter {
  std::string RoomNo;      // the room key, whole: "1305" finds 1305 only
  std::string GuestName;   // any part of the name, as typed: "张" finds 张三 and 小张
  std::string RegisterId;  // whole
  std::string CardNo;      // whole
  // OpratingTime from `From` to `To`, both included, when set.
  bool TimeRange = false;
  TDateTime From = 0;
  TDateTime To = 0;
};

// Where a page ends: the next page starts after this row. Opaque to callers; made by the query.
struct IssueCardCursor {
  std::string OpratingTime;  // as the database gives it back
  std::string RowKey;        // the row's place among rows of one time (rowid, ctid)
};

struct IssueCardPage {
  std::vector<IssueCardRecord> Rows;    // newest first
  bool More = false;                    // rows follow this page
  std::optional<IssueCardCursor> Next;  // where the next page starts; empty when none follows
};

// How the store's last operation went, for the main window's status bar.
struct RecordStoreStatus {
  std::string Where;   // RecordStoreWhere of the settings opened; empty before Open
  std::string Advice;  // RecordStoreAdvice of the settings opened; empty before Open
  bool Known = false;  // an operation or check has ended since the store was made or opened
  bool Ok = false;     // it succeeded
  std::string Error;   // GBK: otherwise its error, in Chinese with the driver's text after it
};

}  // namespace vireo
