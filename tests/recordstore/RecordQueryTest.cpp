// The records dialog's reads on both engines: its filters, its pages, and its connection of its
// own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "StoreOpened.h"

namespace vireo::test::recordstore {
namespace {

TEST_P(RecordStoreTest, QueryTakesWhatEachFilterNames) {
  const TDateTime t0 = At(2026, 12, 15, 22, 0, 0, 0);
  // A TDateTime counts days, so one second is 1/86400.
  const TDateTime second = 1.0 / 86'400;
  // The values are near misses of one another: room 305 is part of 1305, which is part of 13050,
  // and card 1003 is part of 10030. The guests carry quotes, % and _, and the last register id
  // would match every row if it were pasted into the SQL.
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
    // One second apart: R1 at 22:00:01, R2 at 22:00:02, up to the sixth at 22:00:06. Newest first
    // is therefore the table read backwards.
    const TDateTime at = t0 + static_cast<double>(i + 1) * second;
    // Check-in lies a day before the operation time and check-out a day after; only R3 (i == 2) is
    // a copy. The column checks at the end rely on this.
    Store().AddIssueCardRecord(NoClient(), {r.registerId, r.cardNo, r.room, 1, at - 1, at - 1,
                                            at + 1, i == 2, Gbk(r.guest), at});
  }
  // An empty string leaves its field unfiltered, as the case "none" shows by expecting all six
  // records.
  const auto filter = [](const char* room, const char* guest, const char* registerId,
                         const char* cardNo) {
    IssueCardFilter f;
    f.RoomNo = room;
    f.GuestName = Gbk(guest);
    f.RegisterId = registerId;
    f.CardNo = cardNo;
    return f;
  };
  // From 22:00:02 to 22:00:04, exactly the times of R2 and R4, so an exclusive bound at either end
  // would lose a record.
  IssueCardFilter range = filter("", "", "", "");
  range.TimeRange = true;
  range.From = t0 + 2 * second;
  range.To = t0 + 4 * second;
  IssueCardFilter rangeAndCard = range;
  rangeAndCard.CardNo = "1003";
  // From 22:00:04.5 to 22:00:04.9, between R4 and R5. Bounds cut to whole seconds would find R4,
  // and bounds rounded up would find R5.
  IssueCardFilter emptyRange = range;
  emptyRange.From = t0 + 4.5 * second;
  emptyRange.To = t0 + 4.9 * second;
  using Ids = std::vector<std::string>;
  const Ids all = {"x' or '1'='1", "R5", "R4", "R3", "R2", "R1"};
  // Expected ids stand newest first. Exact fields must match whole, the guest by any part: "张"
  // finds 张三, 100%_张 and 小张. As a wildcard, "张_" would find 张三, so its empty result shows that _
  // is taken literally.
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
    // The limit of 100 is far above the six records, so each answer fits one page and More must be
    // false.
    const IssueCardPage page = PageOf(Store().QueryIssueCardRecords(c.filter, std::nullopt, 100));
    EXPECT_EQ(RegisterIds(page), c.expected);
    EXPECT_FALSE(page.More);
    // The count takes the same filter and has to agree with the rows, also where there are none.
    const StoreResult<std::int64_t> count = Store().CountIssueCardRecords(c.filter);
    EXPECT_EQ(count.Value, static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(count.Error, "");
  }
  // Every column comes back as written.
  const IssueCardPage page =
      PageOf(Store().QueryIssueCardRecords(filter("", "", "R3", ""), std::nullopt, 100));
  ASSERT_EQ(page.Rows.size(), 1u);
  const IssueCardRecord& r = page.Rows[0];
  // R3 has i == 2, hence t0 plus three seconds; its check-in and check-out are the same time of
  // day on the 14th and the 16th.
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
  // `at` is a floating-point sum and need not equal a time read back to the last bit, so these two
  // are compared as text.
  EXPECT_EQ(DateTimeToStr(r.OpratingTime), DateTimeToStr(at));
  EXPECT_TRUE(Log().empty());
}

// Pages of 4 over records written in runs of 5 with one time each: every page boundary but one
// falls inside a run. Walking from page to page gives every record once, newest first, the one
// written later first among equal times; so does a walk with a filter.
TEST_P(RecordStoreTest, PagesCoverEveryRecordOnceAcrossEqualTimes) {
  // Newest first, pages of 4 end after R19, R15, R11, R7 and R3. Only the end after R15 falls
  // between two runs (R15 to R19, R10 to R14); the last page holds the three records left.
  constexpr int kRecords = 23;
  const TDateTime t0 = At(2026, 12, 15, 22, 0, 0, 0);
  std::vector<std::string> newestFirst, room2NewestFirst;
  for (int i = 0; i < kRecords; ++i) {
    // The integer division comes first and makes the runs: i from 5 to 9 all give one second after
    // t0.
    const TDateTime at = t0 + (i / 5) / 86'400.0;
    const std::string room = i % 2 == 0 ? "2" : "1";
    Store().AddIssueCardRecord(NoClient(),
                               {"R" + std::to_string(i), "1", room, 1, at, at, at, false, "", at});
    // Inserting at the front puts the record written later first, also among equal times, which is
    // the order the pages must keep.
    newestFirst.insert(newestFirst.begin(), "R" + std::to_string(i));
    if (room == "2") room2NewestFirst.insert(room2NewestFirst.begin(), "R" + std::to_string(i));
  }
  // Follows the cursor from page to page and gives back all ids in the order seen. The checks
  // inside are EXPECTs because an ASSERT cannot be used where a value is returned.
  const auto walk = [&](const IssueCardFilter& filter, int pageSize) {
    std::vector<std::string> seen;
    std::optional<IssueCardCursor> after;
    // The bound ends the walk if a cursor never moves on; the longest one here, with pages of 1,
    // needs 23 pages.
    for (int pages = 0; pages < 100; ++pages) {
      const IssueCardPage page = PageOf(Store().QueryIssueCardRecords(filter, after, pageSize));
      EXPECT_LE(static_cast<int>(page.Rows.size()), pageSize);
      for (const auto& id : RegisterIds(page)) seen.push_back(id);
      // A cursor comes exactly when there is more to read, so the walk can hand Next straight to
      // the following query.
      EXPECT_EQ(page.More, page.Next.has_value());
      if (!page.More) break;
      EXPECT_EQ(static_cast<int>(page.Rows.size()), pageSize) << "a full page before more";
      after = page.Next;
    }
    return seen;
  };
  EXPECT_EQ(walk({}, 4), newestFirst);
  EXPECT_EQ(walk({}, 23), newestFirst) << "one page, exactly full";
  // With pages of 1 the cursor has to step through each run of equal times one record at a time,
  // so the time alone cannot tell it where to go on.
  EXPECT_EQ(walk({}, 1), newestFirst);
  // Room "2" has the 12 records with even i, so pages of 4 and of 3 both come out even, with a
  // full last page.
  IssueCardFilter room;
  room.RoomNo = "2";
  EXPECT_EQ(walk(room, 4), room2NewestFirst);
  EXPECT_EQ(walk(room, 3), room2NewestFirst);
}

// Rows without an operation time (written by hand) are left out; rows whose other times do not
// read show them as 0 rather than hiding the row.
TEST_P(RecordStoreTest, QueryLeavesOutRowsWithoutATime) {
  // Written with plain SQL past the store, since these rows have null times.
  engine_->Select(
      "insert into T_IssueCardRecord(RegisterId, RoomNo, CheckInTime, OpratingTime) values "
      "('timeless', '1', null, null), ('untimed stay', '1', null, '2026-12-15 22:00:00')");
  const IssueCardPage page = PageOf(Store().QueryIssueCardRecords({}, std::nullopt, 10));
  // An ASSERT, because the lines below read Rows[0].
  ASSERT_EQ(RegisterIds(page), std::vector<std::string>{"untimed stay"});
  EXPECT_EQ(page.Rows[0].CheckInTime, 0);
  EXPECT_EQ(page.Rows[0].CardNo, "");
  EXPECT_EQ(page.Rows[0].OpratingTime, At(2026, 12, 15, 22, 0, 0, 0));
}

// A database made before the records dialog gets the indexes of its queries when the store
// opens it; one that has them is left as it is.
TEST_P(RecordStoreTest, OpeningAddsTheQueriesIndexesThatAreMissing) {
  // SQLite keeps index names as written and PostgreSQL folds unquoted ones to lower case; lower()
  // and the sorting give one list for both engines.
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
  // Drops four of the five; IX_IssueCardRecord_RoomNo stays, as the check after the loop confirms.
  for (const char* index : {"IX_IssueCardRecord_OpratingTime", "IX_IssueCardRecord_RoomNo_Time",
                            "IX_IssueCardRecord_RegisterId_Time", "IX_IssueCardRecord_CardNo_Time"})
    engine_->Select(QStringLiteral("drop index %1").arg(QLatin1String(index)));
  EXPECT_EQ(engine_->Select(present), Rows{{"ix_issuecardrecord_roomno"}});
  // This test first uses the store only after the drops, and the four indexes must be back once
  // the write has returned.
  Store().AddIssueCardRecord(NoClient(),
                             {"R1", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0)});
  EXPECT_EQ(engine_->Select(present), all);
  EXPECT_TRUE(Log().empty());
  // The next use opens the database again, this time with every index present: the list must stay
  // the same and nothing may be logged.
  store_.reset();
  Store().AddIssueCardRecord(NoClient(),
                             {"R2", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0)});
  EXPECT_EQ(engine_->Select(present), all);
  EXPECT_TRUE(Log().empty());
}

// The dialog needs to say why reading failed: the query gives the driver's text back (and logs
// it, as every operation does), and works once the database is there.
TEST_P(RecordStoreTest, QueryOfADatabaseOutOfReachSaysWhy) {
  TDoorlockRecordManager store(log_);
  store.Open(engine_->OutOfReach());
  // Waits for the failed open to finish, so that its log entry is among those counted below.
  WaitForOpen(store);
  const StoreResult<IssueCardPage> page = store.QueryIssueCardRecords({}, std::nullopt, 10);
  EXPECT_FALSE(page.Ok());
  EXPECT_NE(page.Error.find(engine_->OutOfReachText()), std::string::npos) << page.Error;
  const StoreResult<std::int64_t> count = store.CountIssueCardRecords({});
  EXPECT_EQ(count.Value, std::nullopt);
  EXPECT_NE(count.Error.find(engine_->OutOfReachText()), std::string::npos) << count.Error;
  // Three entries: one for the open, one for the query and one for the count.
  EXPECT_EQ(Log().size(), 3u) << "the open and each call";

  // The same store object goes on without another Open, so it has to reach the database by itself
  // at the next call.
  engine_->BringWithinReach();
  store.AddIssueCardRecord(NoClient(),
                           {"R1", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0)});
  const IssueCardPage again = PageOf(store.QueryIssueCardRecords({}, std::nullopt, 10));
  EXPECT_EQ(RegisterIds(again), std::vector<std::string>{"R1"});
  EXPECT_EQ(store.CountIssueCardRecords({}).Value, 1);
}

// The records dialog's reads have a connection of their own: a read goes through while the
// issues' thread is busy (here held by a task; in life a write waiting for its server).
TEST_P(RecordStoreTest, ReadsGoOnWhileTheIssuesThreadIsBusy) {
  // Written before the thread is held, since a write would have to wait for it.
  Store().AddIssueCardRecord(NoClient(),
                             {"R1", "1", "1", 1, 1, 1, 1, false, "", At(2026, 12, 15, 0, 0, 0, 0)});
  // The task uses both locals by reference, so it must have ended before the test returns.
  test::Gate release;
  std::atomic<bool> holding{false};
  Store().Post([&] {
    holding = true;
    release.Wait();
  });
  // Without this wait the reads could run before the task holds the thread and would prove
  // nothing.
  ASSERT_TRUE(test::WaitUntil([&] { return holding.load(); }));
  // The gate opens only after both reads, so a read that needed the issues' thread would hang
  // here.
  EXPECT_EQ(RegisterIds(PageOf(Store().QueryIssueCardRecords({}, std::nullopt, 10))),
            std::vector<std::string>{"R1"});
  EXPECT_EQ(Store().CountIssueCardRecords({}).Value, 1);
  release.Open();
  EXPECT_EQ(StoredTime(Store(), "101"), 0) << "the issues' thread answers again";
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace vireo::test::recordstore
