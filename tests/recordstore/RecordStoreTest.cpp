// Rooms and issue records on both engines: what is stored, by several callers at once, and
// while the database is out of reach or busy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeDoorlock.h"
#include "RecordStoreFixture.h"
#include "StoreOpened.h"
#include "doorlock/IssueSteps.h"
#include "settings/SysOption.h"

namespace vireo::test::recordstore {
namespace {

TEST_P(RecordStoreTest, RoomWithoutARowGivesZero) {
  EXPECT_EQ(Store().LookUpLastCheckInTime(NoClient(), "101").Value, std::optional<TDateTime>(0));
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  Store().SetLastCheckInTime(NoClient(), "1011", time, RoomTimeStep::FirstCopy);
  EXPECT_EQ(StoredTime(Store(), "101"), 0) << "a key is matched whole";
  EXPECT_EQ(StoredTime(Store(), "1011"), time);
  EXPECT_EQ(Log(), std::vector<std::string>{Gbk("新建房间") + "1011"});
}

TEST_P(RecordStoreTest, SetAddsAMissingRoomOnceThenUpdatesIt) {
  const TDateTime first = At(2008, 5, 1, 11, 50, 0, 0);
  const TDateTime second = At(2008, 5, 3, 12, 30, 0, 0);
  Store().SetLastCheckInTime(NoClient(), "A0101", first, RoomTimeStep::NewCard);
  EXPECT_EQ(Log(), std::vector<std::string>{Gbk("新建房间") + "A0101"});
  EXPECT_EQ(StoredTime(Store(), "A0101"), first);

  Store().SetLastCheckInTime(NoClient(), "A0101", second, RoomTimeStep::NewCard);
  // The same value again still counts as a row.
  Store().SetLastCheckInTime(NoClient(), "A0101", second, RoomTimeStep::NewCard);
  EXPECT_EQ(Log().size(), 1u) << "an update logs nothing";
  EXPECT_EQ(StoredTime(Store(), "A0101"), second);
  EXPECT_EQ(engine_->Select("select RoomNo from T_Room"), Rows{{"A0101"}});
}

// Both steps run the one statement; a step whose caller gives up is named in the log by the
// operation that it is, so that the log tells a new card's time left undone from a first copy's.
// The statement itself goes on once the table is free.
TEST_P(RecordStoreTest, AStepGivenUpIsNamedInTheLog) {
  static const struct {
    RoomTimeStep step;
    const char* operation;
  } cases[] = {
      {RoomTimeStep::NewCard, "SetLastCheckInTime"},
      {RoomTimeStep::FirstCopy, "AddRoom"},
  };
  RecordStoreSettings settings = engine_->Settings();
  settings.Timeout = 2;
  store_.emplace(log_);
  store_->Open(settings);
  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string key = std::string("room of ") + c.operation;
    const std::string gaveUp = StoreTimedOut(c.operation, 2);
    std::promise<void> held;
    std::future<void> holder = std::async(std::launch::async, [&] {
      engine_->HoldRoomsUntil(held, [&] {
        const std::vector<std::string> entries = Log();
        return std::find(entries.begin(), entries.end(), gaveUp) != entries.end();
      });
    });
    held.get_future().wait();
    store_->SetLastCheckInTime(NoClient(), key, time, c.step);
    holder.get();
    EXPECT_EQ(StoredTime(*store_, key), time);
    EXPECT_EQ(Log(), (std::vector<std::string>{gaveUp, Gbk("新建房间") + key}));
    std::filesystem::remove(log_.FileName());  // the next case's entries alone
  }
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
    Store().SetLastCheckInTime(NoClient(), cases[i].key, time, RoomTimeStep::NewCard);
    expectedLog.push_back(Gbk("新建房间") + cases[i].key);
    EXPECT_EQ(StoredTime(Store(), cases[i].key), time) << cases[i].stored;
    Store().SetLastCheckInTime(NoClient(), cases[i].key, time + 1, RoomTimeStep::NewCard);
    EXPECT_EQ(StoredTime(Store(), cases[i].key), time + 1) << cases[i].stored;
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
    Store().SetLastCheckInTime(NoClient(), key, time, RoomTimeStep::NewCard);
    EXPECT_EQ(StoredTime(Store(), key), time) << DateTimeToStr(time);
  }
  // Between two milliseconds: the nearer one is stored.
  const TDateTime between = At(2024, 2, 29, 8, 0, 0, 123) + 0.4 / 86'400'000;
  Store().SetLastCheckInTime(NoClient(), "between", between, RoomTimeStep::NewCard);
  EXPECT_EQ(StoredTime(Store(), "between"), At(2024, 2, 29, 8, 0, 0, 123));
  EXPECT_EQ(Log().size(), std::size(cases) + 1) << "only the new rooms";
  EXPECT_EQ(engine_->Select("select cast(LastCheckInTime as varchar(32)) from T_Room where "
                            "RoomNo = 'T1'"),
            Rows{{"2015-10-15 14:03:07.999"}})
      << "a timestamp of the local wall time";
}

TEST_P(RecordStoreTest, TimeThatIsNoDateIsLoggedNotStored) {
  Store().SetLastCheckInTime(NoClient(), "101", std::numeric_limits<double>::quiet_NaN(),
                             RoomTimeStep::NewCard);
  Store().SetLastCheckInTime(NoClient(), "102", std::numeric_limits<double>::infinity(),
                             RoomTimeStep::FirstCopy);
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"Invalid date-time value", "Invalid date-time value"}));
  EXPECT_EQ(engine_->Count("T_Room"), "0");
  // The store goes on.
  Store().SetLastCheckInTime(NoClient(), "101", At(2008, 5, 1, 0, 0, 0, 0), RoomTimeStep::NewCard);
  EXPECT_EQ(StoredTime(Store(), "101"), At(2008, 5, 1, 0, 0, 0, 0));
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
    EXPECT_EQ(Store().LookUpLastCheckInTime(NoClient(), key).Value,
              c.lookupError ? std::nullopt : std::optional<TDateTime>(0));
    Store().SetLastCheckInTime(NoClient(), key, time, RoomTimeStep::FirstCopy);
    EXPECT_EQ(StoredTime(Store(), key), time);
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
  Store().AddIssueCardRecord(
      NoClient(),
      {"R'2008-001", "-9223372036854775808", Gbk("一号楼") + "3301", 1,
       At(2008, 5, 1, 11, 50, 0, 125), At(2008, 5, 1, 11, 40, 0, 375),
       At(2008, 5, 3, 12, 30, 0, 625), true, Gbk("张三"), At(2008, 5, 1, 11, 52, 7, 875)});
  Store().AddIssueCardRecord(
      NoClient(),
      {"", "0", "A0101", 1, At(2015, 10, 15, 14, 3, 7, 1), At(2015, 10, 15, 14, 3, 7, 2),
       At(2015, 10, 16, 12, 0, 0, 3), false, "", At(2015, 10, 15, 14, 3, 8, 4)});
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
        store.SetLastCheckInTime(NoClient(), "shared", time, RoomTimeStep::NewCard);
        store.SetLastCheckInTime(NoClient(), own, time, RoomTimeStep::NewCard);
        store.AddIssueCardRecord(NoClient(), {std::to_string(t) + "-" + std::to_string(i), "1", own,
                                              1, time, time, time, false, "", time});
        EXPECT_EQ(StoredTime(store, own), time);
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
  WaitForOpen(store);
  auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(engine_->OutOfReachText()), std::string::npos) << log[0];
  // A task that never touches the database (WaitForOpen's, the service watchdog's) leaves the
  // status as the open left it.
  EXPECT_EQ(store.Status().Error, log[0]);
  EXPECT_FALSE(store.Status().Ok);

  const TDateTime time = At(2008, 5, 1, 11, 50, 0, 0);
  EXPECT_FALSE(store.LookUpLastCheckInTime(NoClient(), "101").Ok());
  store.SetLastCheckInTime(NoClient(), "101", time, RoomTimeStep::NewCard);
  store.SetLastCheckInTime(NoClient(), "102", time, RoomTimeStep::FirstCopy);
  store.AddIssueCardRecord(NoClient(), {"R1", "0", "101", 1, time, time, time, false, "", time});
  log = Log();
  ASSERT_EQ(log.size(), 5u) << "one entry per call";
  for (const auto& entry : log) {
    EXPECT_NE(entry.find(engine_->OutOfReachText()), std::string::npos) << entry;
  }

  engine_->BringWithinReach();
  store.SetLastCheckInTime(NoClient(), "101", time, RoomTimeStep::NewCard);
  EXPECT_EQ(StoredTime(store, "101"), time);
  log = Log();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log.back(), Gbk("新建房间") + "101");
}

TEST_P(RecordStoreTest, ReleasingTheStoreClosesItsConnection) {
  Store().SetLastCheckInTime(NoClient(), "101", At(2008, 5, 1, 11, 50, 0, 0),
                             RoomTimeStep::NewCard);
  EXPECT_TRUE(engine_->StoreConnected());
  store_.reset();
  engine_->ExpectNoStoreConnection();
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
  store_->SetLastCheckInTime(NoClient(), "000102", kept, RoomTimeStep::NewCard);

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
  store_->SetLastCheckInTime(NoClient(), "999", kept, RoomTimeStep::NewCard);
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
  EXPECT_TRUE(RunIssueSteps(NoClient(), input, options, &device, &*store_, cardNo));
  const TDateTime after = Now();
  holder.get();

  ASSERT_EQ(device.issues.size(), 1u);
  const TDateTime start = device.issues[0].start;
  EXPECT_GE(start, IncMinutes(before, -10) - 1.0 / 86400000) << FormatTimestamp(start);
  EXPECT_LE(start, IncMinutes(after, -10) + 1.0 / 86400000) << FormatTimestamp(start);
  // Queued after everything the copy may have left behind.
  EXPECT_EQ(StoredTime(*store_, "000102"), kept);
  EXPECT_EQ(engine_->Select("select count(*) from T_Room where RoomNo = '000102'"), (Rows{{"1"}}));
}

}  // namespace
}  // namespace vireo::test::recordstore
