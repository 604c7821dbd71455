#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeDoorlock.h"
#include "LogEntries.h"
#include "PgServer.h"
#include "RequirePostgreSql.h"
#include "TempDir.h"
#include "Waiting.h"
#include "recordstore/DoorlockRecordManager.h"
#include "doorlock/IssueSteps.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo {
namespace {

using test::LogEntries;
using test::TempDir;
using Rows = std::vector<std::vector<std::string>>;

const std::filesystem::path kEmptyClientDb = VIREO_EMPTY_CLIENTDB;
const std::filesystem::path kPostgreSqlSchema = VIREO_RESOURCE_DIR "/RecordStorePostgreSql.sql";

// The page of a read that must succeed; an empty page, and the test failed, when it did not.
IssueCardPage PageOf(const StoreResult<IssueCardPage>& read) {
  EXPECT_TRUE(read.Ok()) << read.Error;
  return read.Value.value_or(IssueCardPage{});
}

TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// --- The PostgreSQL server that the tests share -----------------------------------------------

using test::SharedPg;

// The fixture's server under CTest, else one of this process's own.
const SharedPg& SharedServer() { return test::SharedPgServer(kPostgreSqlSchema); }

class OwnServerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { test::StopOwnPgServer(); }
};
[[maybe_unused]] auto* const ownServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new OwnServerEnvironment);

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

const char* Name(EngineKind kind) { return kind == EngineKind::Sqlite ? "Sqlite" : "PostgreSql"; }
void PrintTo(EngineKind kind, std::ostream* out) { *out << Name(kind); }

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

INSTANTIATE_TEST_SUITE_P(Engines, RecordStoreTest,
                         ::testing::Values(EngineKind::Sqlite, EngineKind::PostgreSql),
                         [](const ::testing::TestParamInfo<EngineKind>& param) {
                           return std::string(Name(param.param));
                         });

TEST_P(RecordStoreTest, RoomWithoutARowGivesZero) {
  EXPECT_EQ(Store().GetLastCheckInTime("101"), 0);
  EXPECT_EQ(Store().LookUpLastCheckInTime("101").Value, std::optional<TDateTime>(0));
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  Store().AddRoom("1011", time);
  EXPECT_EQ(Store().GetLastCheckInTime("101"), 0) << "a key is matched whole";
  EXPECT_EQ(Store().GetLastCheckInTime("1011"), time);
  EXPECT_EQ(Log(), std::vector<std::string>{Gbk("新建房间") + "1011"});
}

TEST_P(RecordStoreTest, SetAddsAMissingRoomOnceThenUpdatesIt) {
  const TDateTime first = At(2008, 5, 1, 11, 50, 0, 0);
  const TDateTime second = At(2008, 5, 3, 12, 30, 0, 0);
  Store().SetLastCheckInTime("A0101", first);
  EXPECT_EQ(Log(), std::vector<std::string>{Gbk("新建房间") + "A0101"});
  EXPECT_EQ(Store().GetLastCheckInTime("A0101"), first);

  Store().SetLastCheckInTime("A0101", second);
  Store().SetLastCheckInTime("A0101", second);  // the same value again still counts as a row
  EXPECT_EQ(Log().size(), 1u) << "an update logs nothing";
  EXPECT_EQ(Store().GetLastCheckInTime("A0101"), second);
  EXPECT_EQ(engine_->Select("select RoomNo from T_Room"), Rows{{"A0101"}});
}

TEST_P(RecordStoreTest, KeysAreTakenAsTheyStand) {
  static const struct {
    std::string key;     // GBK
    const char* stored;  // the row's RoomNo as UTF-8
  } cases[] = {
      {"O'Brien 1", "O'Brien 1"},
      {"1' or '1'='1", "1' or '1'='1"},
      {"x'); delete from T_Room; --", "x'); delete from T_Room; --"},
      {Gbk("一号楼") + "3" + "301", "一号楼3301"},
      {"101 ", "101 "},
      {"101", "101"},
  };
  std::vector<std::string> expectedLog;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TDateTime time = At(2015, 10, 15, 14, 3, static_cast<int>(i), 0);
    Store().SetLastCheckInTime(cases[i].key, time);
    expectedLog.push_back(Gbk("新建房间") + cases[i].key);
    EXPECT_EQ(Store().GetLastCheckInTime(cases[i].key), time) << cases[i].stored;
    Store().SetLastCheckInTime(cases[i].key, time + 1);
    EXPECT_EQ(Store().GetLastCheckInTime(cases[i].key), time + 1) << cases[i].stored;
  }
  EXPECT_EQ(Log(), expectedLog);
  Rows expectedRows;
  for (const auto& c : cases) expectedRows.push_back({c.stored});
  Rows rows = engine_->Select("select RoomNo from T_Room");
  std::sort(rows.begin(), rows.end());
  std::sort(expectedRows.begin(), expectedRows.end());
  EXPECT_EQ(rows, expectedRows);
}

TEST_P(RecordStoreTest, TimesReadBackToTheMillisecond) {
  static const DateTimeParts cases[] = {
      {2008, 5, 1, 11, 50, 0, 0},      {2015, 10, 15, 14, 3, 7, 999}, {1999, 12, 31, 23, 59, 59, 1},
      {2021, 3, 28, 2, 30, 0, 500},  // skipped by the clocks of some zones: no zone applies
      {2024, 2, 29, 0, 0, 0, 0},       {1850, 6, 15, 12, 0, 0, 250},  {1, 1, 1, 0, 0, 0, 0},
      {9999, 12, 31, 23, 59, 59, 999},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "T" + std::to_string(i);
    const TDateTime time = EncodeDateTime(cases[i]);
    Store().SetLastCheckInTime(key, time);
    EXPECT_EQ(Store().GetLastCheckInTime(key), time) << DateTimeToStr(time);
  }
  // Between two milliseconds: the nearer one is stored.
  const TDateTime between = At(2024, 2, 29, 8, 0, 0, 123) + 0.4 / 86'400'000;
  Store().SetLastCheckInTime("between", between);
  EXPECT_EQ(Store().GetLastCheckInTime("between"), At(2024, 2, 29, 8, 0, 0, 123));
  EXPECT_EQ(Log().size(), std::size(cases) + 1) << "only the new rooms";
  EXPECT_EQ(engine_->Select("select cast(LastCheckInTime as varchar(32)) from T_Room where "
                            "RoomNo = 'T1'"),
            Rows{{"2015-10-15 14:03:07.999"}})
      << "a timestamp of the local wall time";
}

TEST_P(RecordStoreTest, TimeThatIsNoDateIsLoggedNotStored) {
  Store().SetLastCheckInTime("101", std::numeric_limits<double>::quiet_NaN());
  Store().AddRoom("102", std::numeric_limits<double>::infinity());
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"Invalid date-time value", "Invalid date-time value"}));
  EXPECT_EQ(engine_->Count("T_Room"), "0");
  // The store goes on.
  Store().SetLastCheckInTime("101", At(2008, 5, 1, 0, 0, 0, 0));
  EXPECT_EQ(Store().GetLastCheckInTime("101"), At(2008, 5, 1, 0, 0, 0, 0));
}

// A copy card of a room whose row holds no time that reads finds 0 and adds the room: the row
// gets the time, and stays the room's one row.
TEST_P(RecordStoreTest, AddingARoomThatHasARowWithoutATimeSetsItsTime) {
  static const struct {
    const char* stored;  // the row's LastCheckInTime, as SQL
    bool sqliteOnly;     // PostgreSQL's column takes timestamps only
    const char* lookupError;
  } cases[] = {
      {"null", false, nullptr},
      {"''", true, nullptr},
      {"'someday'", true, "'someday' is not a valid date and time"},
  };
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  int room = 0;
  for (const auto& c : cases) {
    if (c.sqliteOnly && GetParam() != EngineKind::Sqlite) continue;
    SCOPED_TRACE(c.stored);
    const std::string key = "20" + std::to_string(++room);
    engine_->Select(QStringLiteral("insert into T_Room(RoomNo, LastCheckInTime) values ('%1', %2)")
                        .arg(QString::fromStdString(key), QString::fromLatin1(c.stored)));
    EXPECT_EQ(Store().GetLastCheckInTime(key), 0);
    Store().AddRoom(key, time);
    EXPECT_EQ(Store().GetLastCheckInTime(key), time);
    EXPECT_EQ(engine_->Select(QStringLiteral("select count(*) from T_Room where RoomNo = '%1'")
                                  .arg(QString::fromStdString(key))),
              Rows{{"1"}});
    // The room was there: no "新建房间".
    EXPECT_EQ(Log(),
              c.lookupError ? std::vector<std::string>{c.lookupError} : std::vector<std::string>{});
    std::filesystem::remove(log_.FileName());  // the next case's entries alone
  }
}

TEST_P(RecordStoreTest, IssueRecordHoldsEveryColumn) {
  Store().AddIssueCardRecord("R'2008-001", "-9223372036854775808", Gbk("一号楼") + "3301", 1,
                             At(2008, 5, 1, 11, 50, 0, 125), At(2008, 5, 1, 11, 40, 0, 375),
                             At(2008, 5, 3, 12, 30, 0, 625), true, Gbk("张三"),
                             At(2008, 5, 1, 11, 52, 7, 875));
  Store().AddIssueCardRecord("", "0", "A0101", 1, At(2015, 10, 15, 14, 3, 7, 1),
                             At(2015, 10, 15, 14, 3, 7, 2), At(2015, 10, 16, 12, 0, 0, 3), false,
                             "", At(2015, 10, 15, 14, 3, 8, 4));
  EXPECT_EQ(
      engine_->Select("select RegisterId, CardNo, RoomNo, CardType, cast(LastCheckInTime as "
                      "varchar(32)), cast(CheckInTime as varchar(32)), cast(CheckOutTime as "
                      "varchar(32)), case when IsCopy then 'true' else 'false' end, GuestName, "
                      "cast(OpratingTime as varchar(32)) from T_IssueCardRecord order by CardNo"),
      (Rows{{"R'2008-001", "-9223372036854775808", "一号楼3301", "1", "2008-05-01 11:50:00.125",
             "2008-05-01 11:40:00.375", "2008-05-03 12:30:00.625", "true", "张三",
             "2008-05-01 11:52:07.875"},
            {"", "0", "A0101", "1", "2015-10-15 14:03:07.001", "2015-10-15 14:03:07.002",
             "2015-10-16 12:00:00.003", "false", "", "2015-10-15 14:03:08.004"}}));
  EXPECT_EQ(engine_->Count("T_Room"), "0") << "a record adds no room";
  EXPECT_TRUE(Log().empty());
}

// Several threads on two stores of one database, as the workers of two programs: every call
// lands, and a room that they all add at once gets one row and one "新建房间".
TEST_P(RecordStoreTest, ConcurrentCallsAllLandWhole) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  TDoorlockRecordManager other(log_);
  other.Open(engine_->Settings());
  TDoorlockRecordManager* stores[] = {&Store(), &other};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TDoorlockRecordManager& store = *stores[t % 2];
      const std::string own = "R" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        const TDateTime time = At(2020, 1, 1 + t, 0, 0, i, 0);
        store.SetLastCheckInTime("shared", time);
        store.SetLastCheckInTime(own, time);
        store.AddIssueCardRecord(std::to_string(t) + "-" + std::to_string(i), "1", own, 1, time,
                                 time, time, false, "", time);
        EXPECT_EQ(store.GetLastCheckInTime(own), time);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::multiset<std::string> logged;
  for (const auto& entry : Log()) logged.insert(entry);
  std::multiset<std::string> expected{Gbk("新建房间") + "shared"};
  for (int t = 0; t < kThreads; ++t) expected.insert(Gbk("新建房间") + "R" + std::to_string(t));
  EXPECT_EQ(logged, expected);
  EXPECT_EQ(engine_->Count("T_Room"), std::to_string(kThreads + 1));
  EXPECT_EQ(engine_->Select("select count(distinct RegisterId) from T_IssueCardRecord"),
            Rows{{std::to_string(kThreads * kRounds)}});
  EXPECT_EQ(engine_->Count("T_IssueCardRecord"), std::to_string(kThreads * kRounds));
}

TEST_P(RecordStoreTest, DatabaseOutOfReachAtStartIsUsedOnceWithinReach) {
  TDoorlockRecordManager store(log_);
  store.Open(engine_->OutOfReach());
  auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(engine_->OutOfReachText()), std::string::npos) << log[0];

  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  EXPECT_EQ(store.GetLastCheckInTime("101"), 0);
  store.SetLastCheckInTime("101", time);
  store.AddRoom("102", time);
  store.AddIssueCardRecord("R1", "0", "101", 1, time, time, time, false, "", time);
  log = Log();
  ASSERT_EQ(log.size(), 5u) << "one entry per call";
  for (const auto& entry : log) {
    EXPECT_NE(entry.find(engine_->OutOfReachText()), std::string::npos) << entry;
  }

  engine_->BringWithinReach();
  store.SetLastCheckInTime("101", time);
  EXPECT_EQ(store.GetLastCheckInTime("101"), time);
  log = Log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log.back(), Gbk("新建房间") + "101");
}

TEST_P(RecordStoreTest, ReleasingTheStoreClosesItsConnection) {
  Store().SetLastCheckInTime("101", At(2008, 5, 1, 11, 50, 0, 0));
  EXPECT_TRUE(engine_->StoreConnected());
  store_.reset();
  engine_->ExpectNoStoreConnection();
}

// --- Reading the issue records (the records dialog) ---------------------------------------------

// The register ids of a page, in its order.
std::vector<std::string> RegisterIds(const IssueCardPage& page) {
  std::vector<std::string> ids;
  for (const auto& row : page.Rows) ids.push_back(row.RegisterId);
  return ids;
}

TEST_P(RecordStoreTest, QueryTakesWhatEachFilterNames) {
  const TDateTime t0 = At(2026, 12, 15, 22, 0, 0, 0);
  const TDateTime second = 1.0 / 86'400;
  static const struct {
    const char* registerId;
    const char* cardNo;
    const char* room;
    const char* guest;  // UTF-8
  } records[] = {
      {"R1", "1001", "1305", "张三"},    {"R2", "1002", "305", "O'Brien, \"Bob\""},
      {"R3", "1003", "1305", "100%_张"}, {"R4", "10030", "13050", "李四"},
      {"R5", "1001", "2201", "小张"},    {"x' or '1'='1", "1006", "2202", "王五"},
  };
  for (std::size_t i = 0; i < std::size(records); ++i) {
    const auto& r = records[i];
    const TDateTime at = t0 + static_cast<double>(i + 1) * second;
    Store().AddIssueCardRecord(r.registerId, r.cardNo, r.room, 1, at - 1, at - 1, at + 1, i == 2,
                               Gbk(r.guest), at);
  }
  const auto filter = [](const char* room, const char* guest, const char* registerId,
                         const char* cardNo) {
    IssueCardFilter f;
    f.RoomNo = room;
    f.GuestName = Gbk(guest);
    f.RegisterId = registerId;
    f.CardNo = cardNo;
    return f;
  };
  IssueCardFilter range = filter("", "", "", "");
  range.TimeRange = true;
  range.From = t0 + 2 * second;
  range.To = t0 + 4 * second;
  IssueCardFilter rangeAndCard = range;
  rangeAndCard.CardNo = "1003";
  IssueCardFilter emptyRange = range;
  emptyRange.From = t0 + 4.5 * second;
  emptyRange.To = t0 + 4.9 * second;
  using Ids = std::vector<std::string>;
  const Ids all = {"x' or '1'='1", "R5", "R4", "R3", "R2", "R1"};
  const struct {
    const char* what;
    IssueCardFilter filter;
    Ids expected;
  } cases[] = {
      {"none", filter("", "", "", ""), all},
      {"room, whole", filter("1305", "", "", ""), {"R3", "R1"}},
      {"room 305 is not 1305", filter("305", "", "", ""), {"R2"}},
      {"room, no part of a key", filter("130", "", "", ""), {}},
      {"card, whole", filter("", "", "", "1001"), {"R5", "R1"}},
      {"card 1003 is not 10030", filter("", "", "", "1003"), {"R3"}},
      {"register id", filter("", "", "R3", ""), {"R3"}},
      {"register id with quotes", filter("", "", "x' or '1'='1", ""), {"x' or '1'='1"}},
      {"register id, no part", filter("", "", "R", ""), {}},
      {"guest, any part", filter("", "张", "", ""), {"R5", "R3", "R1"}},
      {"guest, a quote", filter("", "'", "", ""), {"R2"}},
      {"guest, quote comma quote", filter("", "O'Brien, \"Bob\"", "", ""), {"R2"}},
      {"guest, % as it stands", filter("", "%", "", ""), {"R3"}},
      {"guest, _ as it stands", filter("", "_", "", ""), {"R3"}},
      {"guest, % then _", filter("", "%_张", "", ""), {"R3"}},
      {"guest, _ is no wildcard", filter("", "张_", "", ""), {}},
      {"room and guest", filter("1305", "张", "", ""), {"R3", "R1"}},
      {"room and card", filter("1305", "", "", "1001"), {"R1"}},
      {"time range, both ends in", range, {"R4", "R3", "R2"}},
      {"time range and card", rangeAndCard, {"R3"}},
      {"time range between records", emptyRange, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const IssueCardPage page = PageOf(Store().QueryIssueCardRecords(c.filter, std::nullopt, 100));
    EXPECT_EQ(RegisterIds(page), c.expected);
    EXPECT_FALSE(page.More);
    const StoreResult<std::int64_t> count = Store().CountIssueCardRecords(c.filter);
    EXPECT_EQ(count.Value, static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(count.Error, "");
  }
  // Every column comes back as written.
  const IssueCardPage page =
      PageOf(Store().QueryIssueCardRecords(filter("", "", "R3", ""), std::nullopt, 100));
  ASSERT_EQ(page.Rows.size(), 1u);
  const IssueCardRecord& r = page.Rows[0];
  const TDateTime at = t0 + 3 * second;
  EXPECT_EQ(r.CardNo, "1003");
  EXPECT_EQ(r.RoomNo, "1305");
  EXPECT_EQ(r.CardType, 1);
  EXPECT_EQ(r.LastCheckInTime, At(2026, 12, 14, 22, 0, 3, 0));
  EXPECT_EQ(r.CheckInTime, At(2026, 12, 14, 22, 0, 3, 0));
  EXPECT_EQ(r.CheckOutTime, At(2026, 12, 16, 22, 0, 3, 0));
  EXPECT_TRUE(r.IsCopy);
  EXPECT_EQ(r.GuestName, Gbk("100%_张"));
  EXPECT_EQ(r.OpratingTime, At(2026, 12, 15, 22, 0, 3, 0));
  EXPECT_EQ(DateTimeToStr(r.OpratingTime), DateTimeToStr(at));
  EXPECT_TRUE(Log().empty());
}

// Pages of 4 over records written in runs of 5 with one time each: every page boundary but one
// falls inside a run. Walking from page to page gives every record once, newest first, the one
// written later first among equal times; so does a walk with a filter.
TEST_P(RecordStoreTest, PagesCoverEveryRecordOnceAcrossEqualTimes) {
  constexpr int kRecords = 23;
  const TDateTime t0 = At(2026, 12, 15, 22, 0, 0, 0);
  std::vector<std::string> newestFirst, room2NewestFirst;
  for (int i = 0; i < kRecords; ++i) {
    const TDateTime at = t0 + (i / 5) / 86'400.0;
    const std::string room = i % 2 == 0 ? "2" : "1";
    Store().AddIssueCardRecord("R" + std::to_string(i), "1", room, 1, at, at, at, false, "", at);
    newestFirst.insert(newestFirst.begin(), "R" + std::to_string(i));
    if (room == "2") room2NewestFirst.insert(room2NewestFirst.begin(), "R" + std::to_string(i));
  }
  const auto walk = [&](const IssueCardFilter& filter, int pageSize) {
    std::vector<std::string> seen;
    std::optional<IssueCardCursor> after;
    for (int pages = 0; pages < 100; ++pages) {
      const IssueCardPage page = PageOf(Store().QueryIssueCardRecords(filter, after, pageSize));
      EXPECT_LE(static_cast<int>(page.Rows.size()), pageSize);
      for (const auto& id : RegisterIds(page)) seen.push_back(id);
      EXPECT_EQ(page.More, page.Next.has_value());
      if (!page.More) break;
      EXPECT_EQ(static_cast<int>(page.Rows.size()), pageSize) << "a full page before more";
      after = page.Next;
    }
    return seen;
  };
  EXPECT_EQ(walk({}, 4), newestFirst);
  EXPECT_EQ(walk({}, 23), newestFirst) << "one page, exactly full";
  EXPECT_EQ(walk({}, 1), newestFirst);
  IssueCardFilter room;
  room.RoomNo = "2";
  EXPECT_EQ(walk(room, 4), room2NewestFirst);
  EXPECT_EQ(walk(room, 3), room2NewestFirst);
}

// Rows without an operation time (written by hand) are left out; rows whose other times do not
// read show them as 0 rather than hiding the row.
TEST_P(RecordStoreTest, QueryLeavesOutRowsWithoutATime) {
  engine_->Select(
      "insert into T_IssueCardRecord(RegisterId, RoomNo, CheckInTime, OpratingTime) values "
      "('timeless', '1', null, null), ('untimed stay', '1', null, '2026-12-15 22:00:00')");
  const IssueCardPage page = PageOf(Store().QueryIssueCardRecords({}, std::nullopt, 10));
  ASSERT_EQ(RegisterIds(page), std::vector<std::string>{"untimed stay"});
  EXPECT_EQ(page.Rows[0].CheckInTime, 0);
  EXPECT_EQ(page.Rows[0].CardNo, "");
  EXPECT_EQ(page.Rows[0].OpratingTime, At(2026, 12, 15, 22, 0, 0, 0));
}

// A database made before the records dialog gets the indexes of its queries when the store
// opens it; one that has them is left as it is.
TEST_P(RecordStoreTest, OpeningAddsTheQueriesIndexesThatAreMissing) {
  const QString present =
      GetParam() == EngineKind::Sqlite
          ? QStringLiteral(
                "select lower(name) from sqlite_master where type = 'index' and "
                "tbl_name = 'T_IssueCardRecord' order by 1")
          : QStringLiteral(
                "select lower(indexname) from pg_indexes where tablename = "
                "'t_issuecardrecord' order by 1");
  const Rows all = {{"ix_issuecardrecord_cardno_time"},
                    {"ix_issuecardrecord_opratingtime"},
                    {"ix_issuecardrecord_registerid_time"},
                    {"ix_issuecardrecord_roomno"},
                    {"ix_issuecardrecord_roomno_time"}};
  EXPECT_EQ(engine_->Select(present), all) << "the schema file makes them";
  for (const char* index : {"IX_IssueCardRecord_OpratingTime", "IX_IssueCardRecord_RoomNo_Time",
                            "IX_IssueCardRecord_RegisterId_Time", "IX_IssueCardRecord_CardNo_Time"})
    engine_->Select(QStringLiteral("drop index %1").arg(QLatin1String(index)));
  EXPECT_EQ(engine_->Select(present), Rows{{"ix_issuecardrecord_roomno"}});
  Store().AddIssueCardRecord("R1", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0));
  EXPECT_EQ(engine_->Select(present), all);
  EXPECT_TRUE(Log().empty());
  store_.reset();
  Store().AddIssueCardRecord("R2", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0));
  EXPECT_EQ(engine_->Select(present), all);
  EXPECT_TRUE(Log().empty());
}

// The dialog needs to say why reading failed: the query gives the driver's text back (and logs
// it, as every operation does), and works once the database is there.
TEST_P(RecordStoreTest, QueryOfADatabaseOutOfReachSaysWhy) {
  TDoorlockRecordManager store(log_);
  store.Open(engine_->OutOfReach());
  const StoreResult<IssueCardPage> page = store.QueryIssueCardRecords({}, std::nullopt, 10);
  EXPECT_FALSE(page.Ok());
  EXPECT_NE(page.Error.find(engine_->OutOfReachText()), std::string::npos) << page.Error;
  const StoreResult<std::int64_t> count = store.CountIssueCardRecords({});
  EXPECT_EQ(count.Value, std::nullopt);
  EXPECT_NE(count.Error.find(engine_->OutOfReachText()), std::string::npos) << count.Error;
  EXPECT_EQ(Log().size(), 3u) << "the open and each call";

  engine_->BringWithinReach();
  store.AddIssueCardRecord("R1", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0));
  const IssueCardPage again = PageOf(store.QueryIssueCardRecords({}, std::nullopt, 10));
  EXPECT_EQ(RegisterIds(again), std::vector<std::string>{"R1"});
  EXPECT_EQ(store.CountIssueCardRecords({}).Value, 1);
}

TEST(RecordStorePostgreSql, ConnectionLostIsMadeAgain) {
  const auto binDir = test::PgBinDir();
  REQUIRE_POSTGRESQL(binDir, "PostgreSQL is not installed");
  test::PgServer server(*binDir);
  server.Start();
  server.CreateDatabase("vireo", kPostgreSqlSchema);
  TempDir dir;
  TLogFile log(dir / "store.LOG");
  TDoorlockRecordManager store(log);
  store.Open(PostgreSqlEngine::ServerSettings(server.Port(), "vireo"));
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  store.SetLastCheckInTime("101", time);
  ASSERT_EQ(LogEntries(log.FileName()).size(), 1u);

  server.Stop();
  EXPECT_EQ(store.GetLastCheckInTime("101"), 0);
  store.AddRoom("102", time);
  EXPECT_EQ(LogEntries(log.FileName()).size(), 3u) << "each call logs its error";

  server.Start();
  EXPECT_EQ(store.GetLastCheckInTime("101"), time);
  store.AddRoom("102", time);
  auto entries = LogEntries(log.FileName());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.back(), Gbk("新建房间") + "102");

  // A restart that no call saw leaves the store holding a connection that is gone; the call
  // made next still lands, whatever its kind.
  const auto restartUnseen = [&] {
    EXPECT_EQ(store.GetLastCheckInTime("101"), time);  // the store holds a working connection
    server.Stop();
    server.Start();
  };
  restartUnseen();
  EXPECT_EQ(store.GetLastCheckInTime("102"), time);
  restartUnseen();
  store.SetLastCheckInTime("103", time);
  restartUnseen();
  store.AddRoom("104", time);
  restartUnseen();
  store.AddIssueCardRecord("R1", "0", "104", 1, time, time, time, false, "", time);
  entries = LogEntries(log.FileName());
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 4, entries.end()),
            (std::vector<std::string>{Gbk("新建房间") + "103", Gbk("新建房间") + "104"}));
  const test::PgServer& s = server;
  EXPECT_EQ(test::Psql(s.BinDir(), s.Port(), "vireo",
                       {"-A", "-t", "-c", "select count(*) from T_IssueCardRecord"}),
            "1\n");
}

// A primary and its standby listed as one server: the store writes to the primary, and when the
// primary fails and the standby is promoted, the store fails meanwhile and then finds the new
// primary by itself. Replication is
// synchronous, as a hotel that must not lose a card sets it up: every card the store
// acknowledged (its status ok after the call) is then on the new primary, once; a card whose
// call failed is there at most once.
TEST(RecordStorePostgreSql, FollowsAFailoverToThePromotedStandby) {
  const auto binDir = test::PgBinDir();
  REQUIRE_POSTGRESQL(binDir, "PostgreSQL is not installed");
  test::PgServer primary(*binDir);
  primary.Start();
  primary.CreateDatabase("vireo", kPostgreSqlSchema);
  test::PgServer standby(*binDir, primary);
  standby.Start();
  const auto psql = [&](const test::PgServer& server, const std::string& database,
                        const std::string& sql) {
    return test::Psql(*binDir, server.Port(), database, {"-A", "-t", "-c", sql});
  };
  psql(primary, "postgres", "alter system set synchronous_standby_names = '*'");
  psql(primary, "postgres", "select pg_reload_conf()");
  ASSERT_TRUE(test::WaitUntil([&] {
    return psql(primary, "postgres", "select sync_state from pg_stat_replication") == "sync\n";
  }));

  TempDir dir;
  TLogFile log(dir / "store.LOG");
  TDoorlockRecordManager store(log);
  RecordStoreSettings settings = PostgreSqlEngine::ServerSettings(0, "vireo");
  settings.Host = "127.0.0.1,127.0.0.1";
  // The standby first: a server that takes no writes is passed over, not settled on.
  settings.PortList = std::to_string(standby.Port()) + "," + std::to_string(primary.Port());
  store.Open(settings);
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  std::vector<std::string> acknowledged;
  std::vector<std::string> failed;
  std::vector<bool> statuses;  // after each call, as the status panel shows it: 正常 or 出错
  const auto issue = [&] {
    const std::string id = "R" + std::to_string(acknowledged.size() + failed.size());
    store.AddIssueCardRecord(id, "1000", "305", 1, time, time, time, false, "", time);
    const bool ok = store.Status().Ok;
    (ok ? acknowledged : failed).push_back(id);
    if (statuses.empty() || statuses.back() != ok) statuses.push_back(ok);
    return ok;
  };

  for (int i = 0; i < 5; ++i) EXPECT_TRUE(issue());
  primary.Stop();
  EXPECT_FALSE(issue());
  EXPECT_FALSE(issue()) << "the standby takes no writes before its promotion";
  standby.Promote();
  EXPECT_TRUE(test::WaitUntil(issue));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(issue());
  EXPECT_EQ(statuses, (std::vector<bool>{true, false, true}));

  std::map<std::string, int> stored;  // RegisterId -> rows
  std::istringstream rows(
      psql(standby, "vireo", "select RegisterId, count(*) from T_IssueCardRecord group by 1"));
  for (std::string row; std::getline(rows, row);) {
    const std::size_t bar = row.find('|');
    stored[row.substr(0, bar)] = std::stoi(row.substr(bar + 1));
  }
  for (const std::string& id : acknowledged) EXPECT_EQ(stored.erase(id) == 1 ? 1 : 0, 1) << id;
  for (const std::string& id : failed) stored.erase(id);
  EXPECT_TRUE(stored.empty()) << "rows of no call, or one of a card twice";
}

// A process held stopped (SIGSTOP) until the object goes or Resume is called: a server that
// takes a statement and never answers, on a host that is up.
class Suspended {
 public:
  explicit Suspended(pid_t pid) : pid_(pid) { EXPECT_EQ(kill(pid_, SIGSTOP), 0); }
  ~Suspended() { Resume(); }
  Suspended(const Suspended&) = delete;
  Suspended& operator=(const Suspended&) = delete;
  void Resume() {
    if (pid_ != 0) {
      EXPECT_EQ(kill(std::exchange(pid_, 0), SIGCONT), 0);
    }
  }

 private:
  pid_t pid_;
};

// The PostgreSQL backend of the one store connected to `engine`'s database.
pid_t StoreBackend(const PostgreSqlEngine& engine) {
  const Rows rows = engine.Select(QStringLiteral(
      "select pid from pg_stat_activity where datname = current_database() and pid <> "
      "pg_backend_pid()"));
  return rows.size() == 1 ? std::stoi(rows[0][0]) : 0;
}

std::string StoreTimedOut(const char* operation, int seconds) {
  return Gbk("记录库操作 ") + operation + Gbk(" 在 ") + std::to_string(seconds) +
         Gbk(" 秒内没有完成，已放弃（[RecordStore] Timeout）");
}

// A copy card's look-up that gives up (the store busy past its Timeout) says nothing of the room:
// the copy starts now, moved DelayMinutes earlier, and the time that the room has stays for the
// copies after it, also when the store gets free while the copy is still on its way.
TEST_P(RecordStoreTest, ACopyWhoseLookUpGaveUpLeavesTheRoomsTime) {
  RecordStoreSettings settings = engine_->Settings();
  settings.Timeout = 2;
  store_.emplace(log_);
  store_->Open(settings);
  const TDateTime kept = At(2008, 5, 1, 11, 50, 0, 0);
  store_->SetLastCheckInTime("000102", kept);

  const auto gaveUp = [&] {
    const std::vector<std::string> entries = Log();
    return std::find(entries.begin(), entries.end(), StoreTimedOut("GetLastCheckInTime", 2)) !=
           entries.end();
  };
  std::promise<void> held;
  std::future<void> holder = std::async(
      std::launch::async, [&] { engine_->HoldRoomsUntil(held, [&] { return gaveUp(); }); });
  held.get_future().wait();
  // The store's thread waits for the table in a write of another room, which its caller gives up;
  // the copy's look-up waits behind it and gives up too, and then the table is free.
  store_->SetLastCheckInTime("999", kept);
  TSysOption options(logDir_ / "Option.ini", std::nullopt);
  options.UseNativeDoorlockDb = true;
  options.DelayMinutes = 10;
  test::FakeDoorlock device;
  IssueCardInput input;
  input.BuildingCode = "00";
  input.FloorCode = "01";
  input.RoomNo = "02";
  input.CheckIn = At(2008, 5, 2, 12, 0, 0, 0);
  input.CheckOut = At(2008, 5, 3, 12, 0, 0, 0);
  input.IsCopy = true;
  std::int64_t cardNo = 0;
  const TDateTime before = Now();
  EXPECT_TRUE(RunIssueSteps(input, options, &device, &*store_, cardNo));
  const TDateTime after = Now();
  holder.get();

  ASSERT_EQ(device.issues.size(), 1u);
  const TDateTime start = device.issues[0].start;
  EXPECT_GE(start, IncMinutes(before, -10) - 1.0 / 86400000) << FormatTimestamp(start);
  EXPECT_LE(start, IncMinutes(after, -10) + 1.0 / 86400000) << FormatTimestamp(start);
  // Queued after everything the copy may have left behind.
  EXPECT_EQ(store_->GetLastCheckInTime("000102"), kept);
  EXPECT_EQ(engine_->Select("select count(*) from T_Room where RoomNo = '000102'"), (Rows{{"1"}}));
}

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

// The server stops answering in the middle of a statement: its caller gives up after the
// Timeout, and so does a caller queued behind it; once the server answers again the store goes
// on, and the operation given up before it began has never run.
TEST_F(RecordStoreOnPostgreSql, CallersGiveUpOnAServerThatStopsAnswering) {
  const PostgreSqlEngine& engine = *engine_;
  {
    TDoorlockRecordManager store(log_);
    RecordStoreSettings settings = engine.Settings();
    settings.Timeout = 2;
    store.Open(settings);
    const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
    store.SetLastCheckInTime("101", time);
    const pid_t backend = StoreBackend(engine);
    ASSERT_NE(backend, 0);
    const auto lastChange = [&] {
      return engine.Select(
          QStringLiteral("select state, state_change from pg_stat_activity where pid = %1")
              .arg(backend));
    };
    const Rows before = lastChange();

    // Before the server stops: should a call never return, the server goes on before the test
    // waits for that call's end.
    std::future<TDateTime> first;
    std::future<void> second;
    Suspended hung(backend);
    // Watched by a generous limit, so that a caller that never returns fails the test.
    first = std::async(std::launch::async, [&] { return store.GetLastCheckInTime("101"); });
    ASSERT_EQ(first.wait_for(test::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(first.get(), 0) << "as after a failed look-up";
    // The store's thread is still inside that statement: the next call waits behind it.
    second = std::async(std::launch::async, [&] { store.SetLastCheckInTime("102", time); });
    ASSERT_EQ(second.wait_for(test::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(
        LogEntries(log_.FileName()),
        (std::vector<std::string>{Gbk("新建房间") + "101", StoreTimedOut("GetLastCheckInTime", 2),
                                  StoreTimedOut("SetLastCheckInTime", 2)}));

    hung.Resume();
    // The look-up given up ends once the server answers it.
    ASSERT_TRUE(test::WaitUntil([&] {
      const Rows now = lastChange();
      return now.size() == 1 && now != before && now[0][0] == "idle";
    }));
    store.SetLastCheckInTime("103", time);
    EXPECT_EQ(store.GetLastCheckInTime("103"), time);
    EXPECT_EQ(store.GetLastCheckInTime("101"), time);
  }
  EXPECT_EQ(engine.Select("select RoomNo from T_Room order by RoomNo"), (Rows{{"101"}, {"103"}}))
      << "the call given up before it began never ran";
  const auto entries = LogEntries(log_.FileName());
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 3, entries.end()),
            std::vector<std::string>{Gbk("新建房间") + "103"});
}

// An open connection notices within a minute that its server's host has gone, instead of
// waiting for TCP to give up: libpq got the keepalive and user-timeout options of the store.
TEST_F(RecordStoreOnPostgreSql, ConnectionWatchesForAVanishedHost) {
  TDoorlockRecordManager store(log_);
  store.Open(engine_->Settings());
  EXPECT_EQ(store.GetLastCheckInTime("101"), 0);

  // This process's sockets connected to the server: the store's, as the test's own are closed.
  std::vector<int> sockets;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (fd == dirfd(fds) || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != *SharedServer().port)
      continue;
    sockets.push_back(fd);
  }
  closedir(fds);
  ASSERT_EQ(sockets.size(), 1u);
  const auto option = [&](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(sockets[0], level, name, &value, &size), 0);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_LE(option(IPPROTO_TCP, TCP_KEEPIDLE) +
                option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT),
            60);
  EXPECT_GT(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
  EXPECT_LE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 60'000);
}

// SslMode reaches libpq: the test server speaks no SSL, so a mode that requires it fails with
// libpq's own words, while one that does not, or none, connects.
TEST_F(RecordStoreOnPostgreSql, SslModeReachesLibpq) {
  static const struct {
    const char* mode;
    const char* logged;  // part of the first log entry; none: connected
  } cases[] = {
      {"", nullptr},
      {"disable", nullptr},
      {"prefer", nullptr},
      {"require", "server does not support SSL, but SSL was required"},
      {"verify-full", "server does not support SSL, but SSL was required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TLogFile log(dir_ / (std::string("ssl-") + c.mode + ".LOG"));
    {
      TDoorlockRecordManager store(log);
      RecordStoreSettings settings = engine_->Settings();
      settings.SslMode = c.mode;
      store.Open(settings);
      store.GetLastCheckInTime("101");
    }
    const auto entries = LogEntries(log.FileName());
    if (c.logged == nullptr) {
      EXPECT_TRUE(entries.empty()) << entries.front();
    } else {
      ASSERT_FALSE(entries.empty());
      EXPECT_NE(entries[0].find(c.logged), std::string::npos) << entries[0];
    }
  }
}

// Several hosts with a port each reach libpq as one server that it tries in turn; a port list
// that is not one is refused before any connection, so that it cannot add options of its own.
TEST_F(RecordStoreOnPostgreSql, HostsAndPortListsReachLibpq) {
  const std::string port = std::to_string(engine_->Settings().Port);
  const struct {
    std::string hosts, ports;
    const char* logged;  // part of the first log entry; none: connected
  } cases[] = {
      {"127.0.0.1,127.0.0.1", "1," + port, nullptr},
      {"127.0.0.1,127.0.0.1", port + ",1", nullptr},
      {"127.0.0.1,127.0.0.1", "1,2", "Connection refused"},
      {"127.0.0.1", port + " sslmode=require", "[RecordStore] Port"},
      {"127.0.0.1,127.0.0.1", ",1", "[RecordStore] Port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ports);
    TLogFile log(dir_ / "hosts.LOG");
    {
      TDoorlockRecordManager store(log);
      RecordStoreSettings settings = engine_->Settings();
      settings.Host = c.hosts;
      settings.Port = 0;
      settings.PortList = c.ports;
      store.Open(settings);
      store.GetLastCheckInTime("101");
      EXPECT_EQ(store.Status().Ok, c.logged == nullptr);
    }
    const auto entries = LogEntries(log.FileName());
    std::filesystem::remove(log.FileName());
    if (c.logged == nullptr) {
      EXPECT_TRUE(entries.empty()) << entries.front();
    } else {
      ASSERT_FALSE(entries.empty());
      EXPECT_NE(entries[0].find(c.logged), std::string::npos) << entries[0];
    }
  }
}

// Answers libpq's request for SSL with yes (and one for GSSAPI encryption with no), as a server
// about to begin TLS would, then hangs up; counts the connections. Port 0 while nothing listens.
class SslAnsweringServer {
 public:
  SslAnsweringServer() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SslAnsweringServer() {
    shutdown(fd_, SHUT_RDWR);  // ends the accept
    thread_.join();
    close(fd_);
  }
  SslAnsweringServer(const SslAnsweringServer&) = delete;
  SslAnsweringServer& operator=(const SslAnsweringServer&) = delete;

  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0;) {
      ++connections_;
      timeval limit{static_cast<time_t>(test::kWaitLimit.count()), 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      unsigned char request[8];
      while (recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
        constexpr std::uint32_t kSslRequest = 80877103;
        const std::uint32_t code =
            std::uint32_t{request[4]} << 24 | request[5] << 16 | request[6] << 8 | request[7];
        const char answer = code == kSslRequest ? 'S' : 'N';
        send(client, &answer, 1, MSG_NOSIGNAL);
        if (answer == 'S') break;
      }
      close(client);
    }
  }

  const int fd_;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// SslRootCert reaches libpq whole: set to check the server's certificate, libpq reads that file
// before it begins TLS and names it when it is missing, quotes, backslashes and spaces included.
// An SslMode that libpq does not know, or a file whose path Qt would cut, stops the store from
// connecting at all.
TEST(RecordStore, SslSettingsReachLibpqOrStopTheConnection) {
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
    REQUIRE_POSTGRESQL(false, "Qt's PostgreSQL driver is not installed");
  }
  TempDir dir;
  const std::string missing = (dir / "no such's\\root.crt").string();
  static const struct {
    const char* mode;
    bool inDir;  // the root certificate file in `dir`, else ...
    const char* file;
    const char* logged;  // the first log entry, or (with the file) the part of it before the path
    int connections;
  } cases[] = {
      {"verify-full", true, nullptr, "root certificate file \"", 1},
      {"verify-ca", true, nullptr, "root certificate file \"", 1},
      {"Verify-Full", false, "",
       "[RecordStore] SslMode 的值“Verify-Full”无效，应为 disable、allow、prefer、require、"
       "verify-ca、verify-full 之一；没有连接数据库",
       0},
      {"require sslmode=disable", false, "",
       "[RecordStore] SslMode 的值“require sslmode=disable”无效，应为 disable、allow、prefer、"
       "require、verify-ca、verify-full 之一；没有连接数据库",
       0},
      {"verify-full", false, "C:\\certs;x\\root.crt",
       "[RecordStore] SslRootCert 的路径“C:\\certs;x\\root.crt”含有分号，无法交给数据库驱动；请把"
       "文件放在没有分号的路径下",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    SslAnsweringServer server;
    TLogFile log(dir / "ssl.LOG");
    std::filesystem::remove(log.FileName());
    {
      TDoorlockRecordManager store(log);
      RecordStoreSettings settings;
      settings.Driver = "QPSQL";
      settings.Host = "127.0.0.1";
      settings.Port = server.Port();
      settings.Database = "vireo";
      settings.User = test::kPgUser;
      settings.SslMode = c.mode;
      settings.SslRootCert = c.inDir ? missing : c.file;
      store.Open(settings);
    }
    const auto entries = LogEntries(log.FileName());
    ASSERT_FALSE(entries.empty());
    if (c.inDir) {
      EXPECT_NE(entries[0].find(c.logged + missing + "\" does not exist"), std::string::npos)
          << entries[0];
    } else {
      EXPECT_EQ(entries[0], Gbk(c.logged));
    }
    EXPECT_EQ(server.Connections(), c.connections);
  }
}

TEST(RecordStore, UnopenedStoreLogsEveryCall) {
  TempDir dir;
  TLogFile log(dir / "store.LOG");
  TDoorlockRecordManager store(log);
  EXPECT_EQ(store.GetLastCheckInTime("101"), 0);
  EXPECT_EQ(store.LookUpLastCheckInTime("101").Value, std::nullopt)
      << "a failure, not a room without a time";
  store.SetLastCheckInTime("101", At(2008, 5, 1, 11, 50, 0, 0));
  EXPECT_EQ(LogEntries(log.FileName()),
            (std::vector<std::string>{Gbk("记录库尚未打开"), Gbk("记录库尚未打开"),
                                      Gbk("记录库尚未打开")}));
}

// A Driver that names neither engine is never spoken to as one of them: refused at Open with
// one entry that says what to set, kept as the status panel's reason, and refused again by
// every operation (for the issues and the records dialog alike) rather than tried.
TEST(RecordStore, DriverOfNoEngineIsRefused) {
  for (const char* driver : {"QNOSUCHDRIVER", "QMYSQL", "qpsql", ""}) {
    SCOPED_TRACE(driver);
    TempDir dir;
    TLogFile log(dir / "store.LOG");
    TDoorlockRecordManager store(log);
    RecordStoreSettings settings;
    settings.Driver = driver;
    store.Open(settings);
    const std::string refusal = Gbk("[RecordStore] Driver 的值“") + driver +
                                Gbk("”无效，应为 QSQLITE（SQLite）或 QPSQL（PostgreSQL）；记录库不可"
                                    "用，发卡记录不会保存。请改正 Option.ini 后重启本程序");
    EXPECT_EQ(LogEntries(log.FileName()), std::vector<std::string>{refusal});
    const RecordStoreStatus status = store.Status();
    EXPECT_TRUE(status.Known);
    EXPECT_FALSE(status.Ok);
    EXPECT_EQ(status.Error, refusal);

    EXPECT_EQ(store.LookUpLastCheckInTime("101").Error, refusal);
    EXPECT_EQ(store.QueryIssueCardRecords({}, std::nullopt, 10).Error, refusal);
    EXPECT_EQ(store.CountIssueCardRecords({}).Error, refusal);
    EXPECT_EQ(LogEntries(log.FileName()).size(), 4u) << "the open and each call";
  }
}

// The records dialog's reads have a connection of their own: a read goes through while the
// issues' thread is busy (here held by a task; in life a write waiting for its server).
TEST_P(RecordStoreTest, ReadsGoOnWhileTheIssuesThreadIsBusy) {
  Store().AddIssueCardRecord("R1", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0));
  test::Gate release;
  std::atomic<bool> holding{false};
  Store().Post([&] {
    holding = true;
    release.Wait();
  });
  ASSERT_TRUE(test::WaitUntil([&] { return holding.load(); }));
  EXPECT_EQ(RegisterIds(PageOf(Store().QueryIssueCardRecords({}, std::nullopt, 10))),
            std::vector<std::string>{"R1"});
  EXPECT_EQ(Store().CountIssueCardRecords({}).Value, 1);
  release.Open();
  EXPECT_EQ(Store().GetLastCheckInTime("101"), 0) << "the issues' thread answers again";
  EXPECT_TRUE(Log().empty());
}

TEST(RecordStoreSettings, WhereNamesEachHostWithItsPort) {
  static const struct {
    const char* host;
    int port;
    const char* ports;
    const char* where;
  } cases[] = {
      {"db1", 5432, "", "PostgreSQL db1:5432"},
      {"db1", 0, "", "PostgreSQL db1"},
      {"db1,db2", 5432, "", "PostgreSQL db1:5432,db2:5432"},
      {"db1,db2", 0, "5432,5433", "PostgreSQL db1:5432,db2:5433"},
      {"db1,db2,db3", 0, "5432,5433", "PostgreSQL db1,db2,db3:5432,5433"},
  };
  for (const auto& c : cases) {
    RecordStoreSettings settings;
    settings.Driver = "QPSQL";
    settings.Host = c.host;
    settings.Port = c.port;
    settings.PortList = c.ports;
    settings.Database = "hotel";
    EXPECT_EQ(RecordStoreWhere(settings), c.where + Gbk(" 数据库 ") + "hotel") << c.host;
  }
}

TEST(RecordStoreSettings, ReadsTheSectionWithDefaults) {
  static const struct {
    const char* ini;
    RecordStoreSettings expected;
  } cases[] = {
      {"", {}},
      {"[SysOption]\r\nDriver=QPSQL\r\n", {}},
      {"[recordstore]\r\ndriver=QPSQL\r\nHost=db.hotel.lan\r\nPort=6543\r\nDatabase=frontdesk\r\n"
       "User=desk1\r\nService=hotel\r\n",
       {"QPSQL", {}, "db.hotel.lan", 6543, "frontdesk", "desk1", "hotel"}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nPort=x\r\n", {"QPSQL", {}, "", 5432, "", "", ""}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nService=hotel\r\n", {"QPSQL", {}, "", 0, "", "", "hotel"}},
      {"[RecordStore]\r\nTimeout=3\r\n", {"QSQLITE", {}, "", 5432, "", "", "", 3}},
      {"[RecordStore]\r\nTimeout=0x0\r\n", {"QSQLITE", {}, "", 5432, "", "", "", 0}},
      {"[RecordStore]\r\nTimeout=\r\n", {}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nSslMode=verify-full\r\nSslRootCert=C:\\certs\\root."
       "crt\r\n",
       {"QPSQL", {}, "", 5432, "", "", "", 10, "verify-full", "C:\\certs\\root.crt"}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nHost=db1,db2\r\nPort=5432, 5433\r\n",
       {"QPSQL", {}, "db1,db2", 0, "", "", "", 10, "", "", "5432,5433"}},
      {"[RecordStore]\r\nDriver=QPSQL\r\nHost=db1,db2\r\nPort=6543\r\n",
       {"QPSQL", {}, "db1,db2", 6543, "", "", "", 10, "", "", ""}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (*c.ini != '\0') test::WriteFileBytes(dir / "Option.ini", c.ini);
    const RecordStoreSettings s = RecordStoreSettings::Load(dir / "Option.ini", dir.Path());
    EXPECT_EQ(s.Driver, c.expected.Driver) << c.ini;
    EXPECT_EQ(s.DatabaseFile, dir / "Client.db") << c.ini;
    EXPECT_EQ(s.Host, c.expected.Host) << c.ini;
    EXPECT_EQ(s.Port, c.expected.Port) << c.ini;
    EXPECT_EQ(s.Database, c.expected.Database) << c.ini;
    EXPECT_EQ(s.User, c.expected.User) << c.ini;
    EXPECT_EQ(s.Service, c.expected.Service) << c.ini;
    EXPECT_EQ(s.Timeout, c.expected.Timeout) << c.ini;
    EXPECT_EQ(s.SslMode, c.expected.SslMode) << c.ini;
    EXPECT_EQ(s.SslRootCert, c.expected.SslRootCert) << c.ini;
    EXPECT_EQ(s.PortList, c.expected.PortList) << c.ini;
  }
}

}  // namespace
}  // namespace vireo
