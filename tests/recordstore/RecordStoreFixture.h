#pragma once

// What the record store's tests share: a database of the store's schema per test on either
// engine, the fixtures over one, and the helpers of their cases.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "PgServer.h"
#include "RequirePostgreSql.h"
#include "StoredTime.h"
#include "TempDir.h"
#include "Waiting.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo::test::recordstore {

using Rows = std::vector<std::vector<std::string>>;

inline const std::filesystem::path kEmptyClientDb = VIREO_EMPTY_CLIENTDB;
inline const std::filesystem::path kPostgreSqlSchema =
    VIREO_RESOURCE_DIR "/RecordStorePostgreSql.sql";

// The page of a read that must succeed; an empty page, and the test failed, when it did not.
inline IssueCardPage PageOf(const StoreResult<IssueCardPage>& read) {
  EXPECT_TRUE(read.Ok()) << read.Error;
  return read.Value.value_or(IssueCardPage{});
}

inline TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// The register ids of a page, in its order.
inline std::vector<std::string> RegisterIds(const IssueCardPage& page) {
  std::vector<std::string> ids;
  for (const auto& row : page.Rows) ids.push_back(row.RegisterId);
  return ids;
}

inline std::string StoreTimedOut(const char* operation, int seconds) {
  return Gbk("记录库操作 ") + operation + Gbk(" 在 ") + std::to_string(seconds) +
         Gbk(" 秒内没有完成，已放弃（[RecordStore] Timeout）");
}

// --- The PostgreSQL server that the tests share -----------------------------------------------

using test::SharedPg;

// The fixture's server under CTest, else one of this process's own.
inline const SharedPg& SharedServer() { return test::SharedPgServer(kPostgreSqlSchema); }

// --- One database of the store's schema per test -----------------------------------------------

class Engine {
 public:
  virtual ~Engine() = default;

  virtual RecordStoreSettings Settings() const = 0;
  // Settings of a database out of reach (file missing, server down)...
  virtual RecordStoreSettings OutOfReach() = 0;
  // ...which this brings within reach, with the schema and no rows.
  virtual void BringWithinReach() = 0;
  // What the driver says when the database is out of reach.
  virtual std::string OutOfReachText() const = 0;
  // Whether a store holds a connection to the database of Settings().
  virtual bool StoreConnected() const = 0;
  // Fails the test unless no store holds one any more.
  virtual void ExpectNoStoreConnection() = 0;

  // The rows of `sql` on a connection of the test's own, each column as UTF-8 text.
  Rows Select(const QString& sql) const {
    Rows rows;
    const QString name = QStringLiteral("check-%1").arg(++connections_);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromStdString(Settings().Driver), name);
      Configure(db);
      if (!db.open()) {
        ADD_FAILURE() << db.lastError().text().toStdString();
        return rows;
      }
      QSqlQuery query(db);
      if (!query.exec(sql)) ADD_FAILURE() << query.lastError().text().toStdString();
      while (query.next()) {
        rows.emplace_back();
        for (int i = 0; i < query.record().count(); ++i) {
          rows.back().push_back(query.value(i).toString().toStdString());
        }
      }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
  }

  // Holds T_Room against every writer but itself, as another program sharing the database may
  // (SQLite's write lock, PostgreSQL's exclusive lock of the table; plain reads go on), from
  // setting `held` until `release` holds. The connection is the calling thread's own.
  void HoldRoomsUntil(std::promise<void>& held, const std::function<bool()>& release) const {
    const QString name = QStringLiteral("hold-%1").arg(++connections_);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromStdString(Settings().Driver), name);
      Configure(db);
      QSqlQuery query(db);
      const bool sqlite = Settings().Driver == "QSQLITE";
      const bool holding =
          db.open() &&
          query.exec(sqlite ? QStringLiteral("begin immediate") : QStringLiteral("begin")) &&
          (sqlite || query.exec(QStringLiteral("lock table T_Room in exclusive mode")));
      EXPECT_TRUE(holding) << query.lastError().text().toStdString();
      held.set_value();
      if (holding) {
        EXPECT_TRUE(test::WaitUntil(release));
        EXPECT_TRUE(query.exec(QStringLiteral("rollback")));
      }
    }
    QSqlDatabase::removeDatabase(name);
  }

  std::string Count(const char* table) const {
    const Rows rows = Select(QStringLiteral("select count(*) from %1").arg(table));
    return rows.empty() ? "" : rows[0][0];
  }

 protected:
  virtual void Configure(QSqlDatabase& db) const = 0;

 private:
  mutable int connections_ = 0;
};

class SqliteEngine : public Engine {
 public:
  SqliteEngine() { std::filesystem::copy_file(kEmptyClientDb, file_); }

  RecordStoreSettings Settings() const override {
    RecordStoreSettings settings;
    settings.DatabaseFile = file_;
    return settings;
  }
  RecordStoreSettings OutOfReach() override {
    RecordStoreSettings settings;
    settings.DatabaseFile = later_;
    return settings;
  }
  void BringWithinReach() override {
    ASSERT_FALSE(std::filesystem::exists(later_)) << "the store made the missing file";
    std::filesystem::copy_file(kEmptyClientDb, later_);
  }
  std::string OutOfReachText() const override { return "unable to open database file"; }
  // The write-ahead log lives while a connection that has written is open; the last one to
  // close takes it away.
  bool StoreConnected() const override { return std::filesystem::exists(WalFile()); }
  void ExpectNoStoreConnection() override { EXPECT_FALSE(StoreConnected()); }

 protected:
  void Configure(QSqlDatabase& db) const override {
    db.setDatabaseName(QString::fromStdString(file_.string()));
  }

 private:
  std::filesystem::path WalFile() const { return file_.string() + "-wal"; }

  TempDir dir_;
  std::filesystem::path file_ = dir_ / "Client.db";
  std::filesystem::path later_ = dir_ / "Later.db";
};

class PostgreSqlEngine : public Engine {
 public:
  explicit PostgreSqlEngine(const SharedPg& server)
      : port_(*server.port),
        binDir_(server.binDir),
        database_("vireo_" + std::to_string(getpid()) + "_" + std::to_string(++databases_)) {
    test::Psql(binDir_, port_, "postgres",
               {"-c", "create database " + database_ + " template " + test::kPgTemplate});
  }
  ~PostgreSqlEngine() override {
    try {
      test::Psql(binDir_, port_, "postgres",
                 {"-c", "drop database if exists " + database_ + " with (force)"});
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }

  RecordStoreSettings Settings() const override { return ServerSettings(port_, database_); }
  RecordStoreSettings OutOfReach() override {
    later_ = std::make_unique<test::PgServer>(binDir_);
    return ServerSettings(later_->Port(), "vireo_later");
  }
  void BringWithinReach() override {
    later_->Start();
    later_->CreateDatabase("vireo_later", kPostgreSqlSchema);
  }
  std::string OutOfReachText() const override { return "Connection refused"; }
  bool StoreConnected() const override {
    const Rows rows = Select(QStringLiteral(
        "select count(*) from pg_stat_activity where datname = current_database() and pid <> "
        "pg_backend_pid()"));
    return !rows.empty() && rows[0][0] != "0";
  }
  // A backend ends a moment after its client has gone; dropping the database waits for that,
  // and fails while a client is still connected.
  void ExpectNoStoreConnection() override {
    EXPECT_NO_THROW(test::Psql(binDir_, port_, "postgres", {"-c", "drop database " + database_}));
  }

  static RecordStoreSettings ServerSettings(int port, const std::string& database) {
    RecordStoreSettings settings;
    settings.Driver = "QPSQL";
    settings.Host = "127.0.0.1";
    settings.Port = port;
    settings.Database = database;
    settings.User = test::kPgUser;
    return settings;
  }

 protected:
  void Configure(QSqlDatabase& db) const override {
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(port_);
    db.setDatabaseName(QString::fromStdString(database_));
    db.setUserName(QString::fromLatin1(test::kPgUser));
  }

 private:
  static inline std::atomic<int> databases_{0};
  const int port_;
  const std::filesystem::path binDir_;
  const std::string database_;
  std::unique_ptr<test::PgServer> later_;
};

enum class EngineKind { Sqlite, PostgreSql };

inline const char* Name(EngineKind kind) {
  return kind == EngineKind::Sqlite ? "Sqlite" : "PostgreSql";
}
inline void PrintTo(EngineKind kind, std::ostream* out) { *out << Name(kind); }

class RecordStoreTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override {
    if (GetParam() == EngineKind::Sqlite) {
      engine_ = std::make_unique<SqliteEngine>();
    } else {
      const SharedPg& server = SharedServer();
      REQUIRE_POSTGRESQL(server.port, server.reason);
      engine_ = std::make_unique<PostgreSqlEngine>(server);
    }
  }

  // The store, opened on the test's database at first use.
  TDoorlockRecordManager& Store() {
    if (!store_) {
      store_.emplace(log_);
      store_->Open(engine_->Settings());
    }
    return *store_;
  }

  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }

  TempDir logDir_;
  TLogFile log_{logDir_ / "store.LOG"};
  std::unique_ptr<Engine> engine_;
  std::optional<TDoorlockRecordManager> store_;  // goes before the engine drops the database
};

// A database of its own on the shared server, and a log, for the tests of one store.
class RecordStoreOnPostgreSql : public ::testing::Test {
 protected:
  void SetUp() override {
    const SharedPg& server = SharedServer();
    REQUIRE_POSTGRESQL(server.port, server.reason);
    engine_ = std::make_unique<PostgreSqlEngine>(server);
  }

  std::unique_ptr<PostgreSqlEngine> engine_;
  TempDir dir_;
  TLogFile log_{dir_ / "store.LOG"};
};

}  // namespace vireo::test::recordstore
