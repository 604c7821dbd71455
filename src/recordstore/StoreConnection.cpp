#include "recordstore/StoreConnection.h"

#include <QSqlError>
#include <atomic>
#include <exception>
#include <utility>

#include "recordstore/Schema.h"
#include "recordstore/SqlSupport.h"
#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

// A connection attempt that fails only after this long has met a server that does not answer
// (a refusal or a missing file fails at once). Such an attempt is not made again for
// kRetryAfter: the operations meanwhile fail at once with its message, rather than each waiting
// for an attempt of its own while every other caller waits behind it.
constexpr std::chrono::seconds kUnanswered{1};
constexpr std::chrono::seconds kRetryAfter{5};

std::atomic<unsigned> connectionCount{0};

}  // namespace

StoreConnection::StoreConnection(TLogFile& log, const char* role, bool migrates)
    : log_(log),
      connectionName_(QStringLiteral("vireo-recordstore-%1-%2")
                          .arg(QLatin1String(role))
                          .arg(++connectionCount)),
      migrates_(migrates),
      thread_([this](const StoreThread::Task& task) { Guarded(task); }, [this] { Drop(); }) {}

StoreConnection::~StoreConnection() { deadlines_.reset(); }

bool StoreConnection::Run(const char* name, std::function<void()> operation,
                          std::uint32_t client) noexcept {
  const int seconds = timeoutSeconds_;
  if (thread_.Run(std::move(operation), std::chrono::seconds(seconds), client)) return true;
  GaveUp(name, seconds);
  return false;
}

void StoreConnection::Start(const char* name, std::function<void()> operation,
                            std::function<void(bool ran)> ended) noexcept {
  // The operation's end and its time limit race; whichever comes first ends the call.
  struct Call {
    std::atomic<bool> settled{false};
    std::function<void(bool)> ended;
    bool Settle() { return !settled.exchange(true); }
  };
  try {
    const int seconds = timeoutSeconds_;
    auto call = std::make_shared<Call>();
    call->ended = std::move(ended);
    const std::shared_ptr<StoreThread::Task> task = thread_.Start(std::move(operation), [call] {
      if (call->Settle()) call->ended(true);
    });
    if (!task) {
      if (call->Settle()) call->ended(false);
      return;
    }
    if (seconds <= 0) return;
    std::call_once(deadlinesMade_, [this] { deadlines_ = std::make_unique<Deadlines>(); });
    deadlines_->At(Deadlines::Clock::now() + std::chrono::seconds(seconds),
                   [this, call, task, name, seconds] {
                     if (!call->Settle()) return;
                     thread_.Abandon(task);
                     GaveUp(name, seconds);
                     call->ended(false);
                   });
  } catch (...) {
    // The deadline thread could not start: the call, queued, still ends with its operation.
  }
}

void StoreConnection::GaveUp(const char* name, int seconds) noexcept {
  log_.WriteLog(Gbk("记录库操作 ") + name + Gbk(" 在 ") + std::to_string(seconds) +
                    Gbk(" 秒内没有完成，已放弃（[RecordStore] Timeout）"),
                LogLevel::kError);
}

void StoreConnection::Post(std::function<void()> operation) noexcept {
  thread_.Post(std::move(operation));
}

void StoreConnection::Open(const RecordStoreSettings& settings) noexcept {
  try {
    {
      const std::lock_guard<std::mutex> hold(statusLock_);
      status_ = RecordStoreStatus{};
      status_.Where = RecordStoreWhere(settings);
      status_.Advice = RecordStoreAdvice(settings);
    }
    // The driver, a plug-in of Qt's, is loaded while the caller waits: at the program's start
    // the application object is made right after, and Qt's loading of plug-ins must not race
    // with that. Settings refused are logged here, as for any operation.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    Run("Open", [this, settings, ready] {
      Configure(settings, false);
      Add();
      *ready = true;
    });
    if (!*ready) return;
    Post([this] {
      // Its error is logged here, once: run again on a fresh connection, it would be twice.
      Changed();
      try {
        Database();
      } catch (const std::exception& error) {
        log_.WriteLog(error.what(), LogLevel::kError);
        throw;  // kept as the status, and the connection dropped, as for every operation
      }
    });
  } catch (...) {
    // The settings' texts could not be made: the next operation finds the store not open.
  }
}

RecordStoreStatus StoreConnection::Status() const {
  const std::lock_guard<std::mutex> hold(statusLock_);
  return status_;
}

void StoreConnection::Configure(const RecordStoreSettings& settings, bool connect) {
  used_ = connect;
  Drop();
  settings_ = settings;
  dialect_ = MakeDialect(settings.Driver);
  refusal_.clear();
  if (!dialect_) {
    refusal_ = Gbk("[RecordStore] Driver 的值“") + settings.Driver +
               Gbk("”无效，应为 QSQLITE（SQLite）或 QPSQL（PostgreSQL）；记录库不可用，发卡记录"
                   "不会保存。请改正 Option.ini 后重启本程序");
  }
  {
    const std::lock_guard<std::mutex> hold(statusLock_);
    status_.Where = RecordStoreWhere(settings);
    status_.Advice = RecordStoreAdvice(settings);
  }
  configured_ = true;
  indexesChecked_ = false;
  retryAt_ = {};
  if (!refusal_.empty()) throw StoreError(refusal_);
  if (connect) Connect();
}

QSqlDatabase& StoreConnection::Database() {
  used_ = true;
  if (!configured_) throw StoreError(Gbk("记录库尚未打开"));
  if (!refusal_.empty()) throw StoreError(refusal_);
  if (!db_.isOpen()) Connect();
  return db_;
}

void StoreConnection::Execute(QSqlQuery& query) {
  repeatable_ = false;
  if (!query.exec()) Fail(query.lastError());
}

void StoreConnection::Check() {
  QSqlQuery query(Database());
  if (!query.exec(QStringLiteral("select 1"))) Fail(query.lastError());
}

void StoreConnection::Guarded(const StoreThread::Task& task) noexcept {
  try {
    try {
      used_ = false;
      RunOnFreshConnectionIfLost(task);
      // A task that never asked for the connection (the watchdog's) says nothing of it.
      if (used_) SetStatus(true, {});
    } catch (const std::exception& error) {
      SetStatus(false, error.what());
      if (!task.Quiet()) log_.WriteLog(error.what(), LogLevel::kError);
      Disconnect();
    }
  } catch (...) {
    // Nothing of an operation reaches its caller; the log writer itself never throws.
  }
}

// A connection kept open between operations may have been lost meanwhile without anybody
// noticing. When the operation fails on such a connection before running any statement
// (preparing one and beginning a transaction change nothing), it runs once more on a new
// connection. Nor is it run again once its caller has given up.
void StoreConnection::RunOnFreshConnectionIfLost(const StoreThread::Task& task) {
  repeatable_ = added_ && db_.isOpen();
  try {
    task();
  } catch (const StoreError&) {
    if (!repeatable_ || thread_.Abandoned(task)) throw;
    Disconnect();
    task();
  }
}

void StoreConnection::SetStatus(bool ok, std::string error) {
  const std::lock_guard<std::mutex> hold(statusLock_);
  status_.Known = true;
  status_.Ok = ok;
  status_.Error = std::move(error);
}

void StoreConnection::Connect() {
  repeatable_ = false;  // a failure from here on is not one of a connection kept from before
  Add();
  const auto attempt = std::chrono::steady_clock::now();
  if (attempt < retryAt_) throw StoreError(unanswered_);
  if (!db_.open()) {
    const std::string error = Gbk("无法连接记录库 ") + RecordStoreWhere(settings_) + Gbk("：") +
                              ErrorText(db_.lastError());
    const auto failed = std::chrono::steady_clock::now();
    if (failed - attempt >= kUnanswered) {
      retryAt_ = failed + kRetryAfter;
      unanswered_ = error;
    }
    throw StoreError(error);
  }
  for (const QString& statement : dialect_->SessionStatements()) {
    QSqlError error;
    {
      QSqlQuery query(db_);
      if (!query.exec(statement)) error = query.lastError();
    }
    if (error.isValid()) {
      db_.close();
      Fail(error);
    }
  }
  if (migrates_ && !indexesChecked_) {
    indexesChecked_ = true;
    AddMissingIndexes(db_, *dialect_, log_);
  }
}

void StoreConnection::Add() {
  if (added_) return;
  const QString options = dialect_->ConnectOptions(settings_);
  db_ = QSqlDatabase::addDatabase(dialect_->Driver(), connectionName_);
  added_ = true;
  dialect_->SetUp(db_, settings_, options);
}

void StoreConnection::Disconnect() {
  if (db_.isOpen()) db_.close();
}

// Forgets the connection entirely: the next Connect builds it from the settings again.
void StoreConnection::Drop() {
  if (!added_) return;
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(connectionName_);
  added_ = false;
}

}  // namespace vireo
