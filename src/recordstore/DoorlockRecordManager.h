#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "recordstore/RecordReads.h"
#include "recordstore/RecordStore.h"
#include "recordstore/RecordStoreSettings.h"
#include "recordstore/RecordTypes.h"

namespace vireo {

class TLogFile;
class StoreConnection;

// The card-issue record store on Qt SQL: the last check-in time of every room (T_Room) and a
// record of every card-issue attempt (T_IssueCardRecord), in a SQLite file or on a PostgreSQL
// server. Texts are GBK; date-times local day counts, where 0 means "no time stored" (stored as
// SqlTime.h says). Its parts, each in a file of its name beside this one: the settings
// (RecordStoreSettings), the store's thread (StoreThread) and its connection (StoreConnection),
// the engines' dialects (SqlDialect, SqliteDialect, PostgresDialect), the time codec (SqlTime),
// the index migration (Schema) and the statements (RoomStatements, RecordQueries).
//
// Every operation runs on a thread of the store's own, which owns the database connection;
// callers on any thread wait for the result, and the thread serialises the operations: each runs
// whole before the next starts, the clients of the requests they serve taken in turn
// (StoreThread). The records dialog's reads run on a second thread with a
// connection of their own, so that a long query or count never holds up a card issue (both
// engines let readers go on beside a writer). A caller waits at most the settings' Timeout, its
// time in the queue included; then it goes on as after a failed operation and the log says which
// operation it gave up. Failures are reported as RecordTypes.h says.
//
// Start-up (every program, after the log and the settings exist):
//   TDoorlockRecordManager store(log);
//   store.Open(RecordStoreSettings::Load(dir / "Option.ini", dir));
// Shut-down: release the store after the last thread that may call it has ended (the listener
// stopped) and before the log.
class TDoorlockRecordManager final : public RecordStore, public RecordReads {
 public:
  // `log` must outlive the store. Starts the store's threads; opens nothing: until Open every
  // operation logs that the store is not open.
  explicit TDoorlockRecordManager(TLogFile& log);
  // Closes the connections and ends the store's threads. No call may be running or follow.
  ~TDoorlockRecordManager() override;
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Connects to the database that `settings` name (a QSQLITE file is opened read-write and
  // never created), and takes their Timeout from this call on. The connecting is the store's
  // thread's, and Open returns at once, so that a server that accepts and never answers does
  // not hold up the program's start: until the outcome the status is not known, and the
  // operations that come meanwhile wait behind it within their Timeout. A failure (file
  // missing, server down, driver missing, a Driver that is neither QSQLITE nor QPSQL) is logged
  // as one entry, and the store stays usable. Calling it again drops the old connections for
  // the new settings.
  void Open(const RecordStoreSettings& settings);

  // The status after the last operation or check of the issues' connection; any thread, never
  // waits for the store.
  RecordStoreStatus Status() const;
  // Queues a check that the database is there (connecting when it is not) and returns at
  // once; its outcome goes only into Status, never into the log, so that the window may ask
  // every few seconds to follow a server that goes and comes back.
  void Probe();
  // Queues `task` to run on the issues' thread after the operations queued before it, and
  // returns at once; a caller learns so that the thread still answers (a service's watchdog).
  // Never logs. A task still queued when the store is released is released unrun.
  void Post(std::function<void()> task);

  StoreResult<TDateTime> LookUpLastCheckInTime(const RequestContext& context,
                                               const std::string& roomKey) override;
  void SetLastCheckInTime(const RequestContext& context, const std::string& roomKey, TDateTime time,
                          RoomTimeStep step) override;
  void AddIssueCardRecord(const RequestContext& context, const IssueCardRecord& record) override;

  // The records dialog's reads (RecordReads.h), on the reads' thread and connection.
  void QueryIssueCardRecords(const IssueCardFilter& filter,
                             const std::optional<IssueCardCursor>& after, int limit,
                             ReadDone<IssueCardPage> done) override;
  void CountIssueCardRecords(const IssueCardFilter& filter, ReadDone<std::int64_t> done) override;
  // The same, waiting for the result (at most the Timeout).
  StoreResult<IssueCardPage> QueryIssueCardRecords(const IssueCardFilter& filter,
                                                   const std::optional<IssueCardCursor>& after,
                                                   int limit);
  StoreResult<std::int64_t> CountIssueCardRecords(const IssueCardFilter& filter);

 private:
  std::unique_ptr<StoreConnection> issues_;  // the rooms' times and the records' writes
  std::unique_ptr<StoreConnection> reads_;   // the records dialog's reads
};

}  // namespace vireo
