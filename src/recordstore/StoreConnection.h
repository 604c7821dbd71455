#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "recordstore/Deadlines.h"
#include "recordstore/RecordStoreSettings.h"
#include "recordstore/RecordTypes.h"
#include "recordstore/SqlDialect.h"
#include "recordstore/StoreThread.h"

namespace vireo {

class TLogFile;

// One connection to the database and the thread that owns it: everything here but Status runs
// on that thread, inside an operation.
//
// A database out of reach, or lost, is connected again by the next operation. A connection
// found lost before any statement of an operation has run (its server restarted while the
// store was idle) is made again, and the operation runs on the new one; once a statement has
// run it is not repeated, since the statement may have taken effect. A server that does not
// answer holds the store up for one attempt (at most 5 s); after it no attempt is made for 5 s,
// and every operation in that time fails at once with the attempt's error.
class StoreConnection {
 public:
  // `role` tells the connections of one store apart, by name, in Qt's registry. A connection
  // that `migrates` adds the query indexes that the database lacks, once per Configure.
  StoreConnection(TLogFile& log, const char* role, bool migrates);
  ~StoreConnection();
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  // Runs `operation` on the thread in the turn of `client` (a RequestContext's clientKey; 0: a
  // caller without a client), waiting at most the Timeout of the settings configured
  // (SetTimeout): true when it ran. An error it raises is logged as one entry, kept as the
  // status and drops the connection, so that the next operation connects afresh.
  // A caller that gives up logs so as one entry that names the operation, `name`.
  bool Run(const char* name, std::function<void()> operation, std::uint32_t client = 0) noexcept;
  // Run for a caller that does not wait: queues `operation` and returns at once. `ended` runs
  // once, on a thread of the store's: with true on the connection's thread right after the
  // operation (its error logged and kept as Run's is); with false once the Timeout has passed
  // without that (given up as Run's caller gives up, with its log line naming `name`), or when
  // the operation could not be queued. `name` must outlive the connection (a literal).
  void Start(const char* name, std::function<void()> operation,
             std::function<void(bool ran)> ended) noexcept;
  // Queues `operation` and returns at once; its failure is not logged, only kept as the status.
  void Post(std::function<void()> operation) noexcept;
  // Takes `settings` as the status's Where and Advice at once, with the status not known,
  // configures them and loads their driver (waiting, as Run), then queues the connecting and
  // returns: a server that does not answer holds only this thread, where the operations queued
  // meanwhile wait their Timeout as behind any other. The outcome becomes the status; a failure
  // is logged once, as an operation's.
  void Open(const RecordStoreSettings& settings) noexcept;
  // How long Run waits from now on, in seconds; 0 or less: as long as it takes.
  void SetTimeout(int seconds) { timeoutSeconds_ = std::max(seconds, 0); }
  int TimeoutSeconds() const { return timeoutSeconds_; }
  // Any thread; never waits for the store.
  RecordStoreStatus Status() const;

  // The operations' side, on the thread only.

  // Takes `settings` (dropping the connection of the old ones) and connects at once when
  // `connect`. A Driver without a dialect is refused: this and every later operation fail with
  // that said, until settings that name one.
  void Configure(const RecordStoreSettings& settings, bool connect);
  // The open connection, connecting first when there is none. Throws StoreError when it cannot
  // be had.
  QSqlDatabase& Database();
  const SqlDialect& Dialect() const { return *dialect_; }
  // Runs a prepared statement; throws StoreError when it fails. From the first statement on,
  // an operation that fails is not run again on a new connection.
  void Execute(QSqlQuery& query);
  // Marks the operation under way as past its first change (a lock taken, say).
  void Changed() { repeatable_ = false; }
  // Makes sure the connection is there and answers.
  void Check();
  TLogFile& Log() { return log_; }

 private:
  void GaveUp(const char* name, int seconds) noexcept;
  void Guarded(const StoreThread::Task& task) noexcept;
  void RunOnFreshConnectionIfLost(const StoreThread::Task& task);
  void SetStatus(bool ok, std::string error);
  // The connection made from the settings (its driver loaded), not yet open.
  void Add();
  void Connect();
  void Disconnect();
  void Drop();

  TLogFile& log_;
  const QString connectionName_;
  const bool migrates_;
  std::atomic<int> timeoutSeconds_{RecordStoreSettings().Timeout};

  mutable std::mutex statusLock_;
  RecordStoreStatus status_;

  // The thread only.
  RecordStoreSettings settings_;
  std::unique_ptr<SqlDialect> dialect_;
  std::string refusal_;  // why the settings cannot be used; empty when they can
  bool configured_ = false;
  bool indexesChecked_ = false;  // since Configure
  bool added_ = false;
  bool used_ = false;  // the operation under way has asked for the connection
  QSqlDatabase db_;
  // Whether the operation under way may run again when it fails: it began on a connection kept
  // from before, and has neither connected anew nor run a statement since.
  bool repeatable_ = false;
  // Until then no connection is attempted, after one that the server did not answer.
  std::chrono::steady_clock::time_point retryAt_;
  std::string unanswered_;  // that attempt's message

  // The time limits of Start's callers, made at the first; released before thread_, which its
  // callbacks use.
  std::once_flag deadlinesMade_;
  std::unique_ptr<Deadlines> deadlines_;

  StoreThread thread_;  // last: its thread starts once everything above exists
};

}  // namespace vireo
