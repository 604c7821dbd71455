#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "TempDir.h"
#include "Waiting.h"
#include "recordstore/SqlDialect.h"
#include "recordstore/SqlTime.h"
#include "recordstore/StoreConnection.h"
#include "recordstore/StoreThread.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;

TDateTime Moment(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

TEST(SqlTime, WritesTheWallTimeToTheMillisecondAndReadsItBack) {
  const struct {
    TDateTime value;
    const char* text;
  } cases[] = {
      {Moment(2008, 5, 1, 11, 50, 0, 0), "2008-05-01 11:50:00.000"},
      {Moment(2026, 12, 31, 23, 59, 59, 999), "2026-12-31 23:59:59.999"},
      {Moment(2000, 2, 29, 0, 0, 0, 1), "2000-02-29 00:00:00.001"},
      {Moment(1, 1, 1, 0, 0, 0, 0), "0001-01-01 00:00:00.000"},
      {Moment(9999, 12, 31, 23, 59, 59, 999), "9999-12-31 23:59:59.999"},
      {0, "1899-12-30 00:00:00.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SqlTimestamp(c.value), c.text);
    EXPECT_NEAR(ParseSqlTimestamp(c.text), c.value, 1e-9);
  }
}

TEST(SqlTime, ValuesBeyondTheYearsOfATimestampAreRefused) {
  for (const TDateTime value :
       {Moment(9999, 12, 31, 23, 59, 59, 999) + 1.0, -700000.0,
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(SqlTimestamp(value), ConvertError);
  }
}

// What the engines give back: SQLite the text as written, PostgreSQL without trailing zeros of
// the fraction (and up to six digits), either with a "T" between date and time.
TEST(SqlTime, ReadsEveryFormTheEnginesGiveBackAndNothingElse) {
  const TDateTime noon = Moment(2026, 12, 15, 12, 0, 0, 0);
  const struct {
    const char* text;
    TDateTime expected;
  } good[] = {
      {"2026-12-15 12:00:00", noon},
      {"2026-12-15T12:00:00", noon},
      {"2026-12-15 12:00:00.5", Moment(2026, 12, 15, 12, 0, 0, 500)},
      {"2026-12-15 12:00:00.123456", Moment(2026, 12, 15, 12, 0, 0, 123)},
      {"2026-12-15 12:00:00.000", noon},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(ParseSqlTimestamp(c.text), c.expected, 1e-9);
    EXPECT_NEAR(TimeOrZero(c.text), c.expected, 1e-9);
  }
  for (const char* bad :
       {"", "2026-12-15", "2026-12-15 12:00", "2026-12-15 12:00:00.", "2026-12-15 12:00:00.1234567",
        "2026-12-15 12:00:00+08", "2026-02-30 12:00:00", "2026-13-01 00:00:00", "26-12-15 12:00:00",
        "2026/12/15 12:00:00", "2026-12-15 12:00:0x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSqlTimestamp(bad), ConvertError);
    EXPECT_EQ(TimeOrZero(bad), 0) << "one odd row shows 0 rather than hiding the rest";
  }
}

TEST(SqlDialect, OnlyTheTwoEnginesHaveOne) {
  EXPECT_EQ(MakeDialect("QSQLITE")->Driver(), "QSQLITE");
  EXPECT_EQ(MakeDialect("QPSQL")->Driver(), "QPSQL");
  for (const char* other : {"", "QMYSQL", "QODBC", "qsqlite", "QPSQL ", "QPSQL7"}) {
    EXPECT_EQ(MakeDialect(other), nullptr) << other;
  }
}

// The store's thread with plain tasks: what runs, in which order, and what a caller that gives
// up leaves behind.
class StoreThreadTest : public ::testing::Test {
 protected:
  std::vector<std::string> Ran() {
    const std::lock_guard<std::mutex> hold(lock_);
    return ran_;
  }
  // Holds the thread in a task until `release` opens; false when the task did not begin.
  bool Hold(test::Gate& release) {
    auto holding = std::make_shared<std::atomic<bool>>(false);
    thread_->Post([holding, &release] {
      *holding = true;
      release.Wait();
    });
    return test::WaitUntil([&] { return holding->load(); });
  }
  std::function<void()> Note(std::string what) {
    return [this, what] {
      const std::lock_guard<std::mutex> hold(lock_);
      ran_.push_back(what);
    };
  }

  std::mutex lock_;
  std::vector<std::string> ran_;
  std::atomic<int> finished_{0};
  std::atomic<int> executed_{0};
  std::unique_ptr<StoreThread> thread_ = std::make_unique<StoreThread>(
      [this](const StoreThread::Task& task) {
        ++executed_;
        task();
      },
      [this] { ++finished_; });
};

TEST_F(StoreThreadTest, RunsTasksOneAtATimeInTheirOrder) {
  thread_->Post(Note("posted 1"));
  EXPECT_TRUE(thread_->Run(Note("run 2"), 0ms));
  thread_->Post(Note("posted 3"));
  EXPECT_TRUE(thread_->Run(Note("run 4"), 20s));
  EXPECT_EQ(Ran(), (std::vector<std::string>{"posted 1", "run 2", "posted 3", "run 4"}));
}

// A task that had not begun when its caller gave up never runs; the one under way ends and is
// not run again.
TEST_F(StoreThreadTest, ACallerThatGivesUpLeavesNothingToRunLater) {
  test::Gate release;
  ASSERT_TRUE(Hold(release));
  EXPECT_FALSE(thread_->Run(Note("queued behind"), 20ms));
  release.Open();
  EXPECT_TRUE(thread_->Run(Note("after"), 20s));
  EXPECT_EQ(Ran(), std::vector<std::string>{"after"});
  EXPECT_EQ(executed_, 2) << "the held task and the one after; the abandoned one never";
}

// A task started for a caller that does not wait runs in its turn with its end right after it;
// one given up before it began neither runs nor ends.
TEST_F(StoreThreadTest, AStartedTaskEndsOnTheThreadOrIsDroppedWhenGivenUp) {
  test::Gate release;
  ASSERT_TRUE(Hold(release));
  const auto dropped = thread_->Start(Note("given up"), Note("given up's end"));
  ASSERT_NE(dropped, nullptr);
  ASSERT_NE(thread_->Start(Note("started"), Note("started's end")), nullptr);
  thread_->Abandon(dropped);
  release.Open();
  EXPECT_TRUE(thread_->Run(Note("run after"), 20s));
  EXPECT_EQ(Ran(), (std::vector<std::string>{"started", "started's end", "run after"}));
  EXPECT_TRUE(thread_->Abandoned(*dropped));
}

TEST_F(StoreThreadTest, ReleasingTheThreadRunsItsLastStepOnItOnce) {
  EXPECT_TRUE(thread_->Run(Note("a task"), 20s));
  thread_.reset();
  EXPECT_EQ(finished_, 1);
}

// The connection asks whether the caller of a task under way has given up, before it runs the
// task again on a new connection.
TEST(StoreThread, ATaskUnderWayWhoseCallerGaveUpIsSeenAsAbandoned) {
  test::Gate release;
  std::atomic<bool> started{false};
  std::atomic<int> abandonedSeen{-1};
  std::unique_ptr<StoreThread> thread;
  thread = std::make_unique<StoreThread>(
      [&](const StoreThread::Task& task) {
        if (started.exchange(true)) return;  // the second task
        release.Wait();
        abandonedSeen = thread->Abandoned(task) ? 1 : 0;
      },
      [] {});
  EXPECT_FALSE(thread->Run([] {}, 20ms));
  release.Open();
  EXPECT_TRUE(thread->Run([] {}, 20s));
  EXPECT_EQ(abandonedSeen, 1);
  thread.reset();
}

// A caller that does not wait still hears within the Timeout: an operation held past it, and
// one queued behind, each end once as given up, with the log line that Run's caller writes;
// the held one, when it ends later, is not heard of again, and the queued one never runs.
TEST(StoreConnection, AStartedOperationEndsOnceWithinItsTimeout) {
  test::TempDir dir;
  TLogFile log(dir / "store.LOG");
  test::Gate release;
  std::mutex lock;
  std::vector<std::string> heard;
  std::atomic<int> ran{0};
  {
    StoreConnection connection(log, "started", false);
    connection.SetTimeout(1);
    const auto note = [&](const char* what) {
      return [&, what](bool done) {
        const std::lock_guard<std::mutex> hold(lock);
        heard.push_back(std::string(what) + (done ? " ran" : " given up"));
      };
    };
    connection.Start(
        "Held",
        [&] {
          ++ran;
          release.Wait();
        },
        note("held"));
    connection.Start(
        "Queued", [&] { ++ran; }, note("queued"));
    EXPECT_TRUE(test::WaitUntil([&] {
      const std::lock_guard<std::mutex> hold(lock);
      return heard.size() == 2;
    }));
    release.Open();
    connection.Start(
        "After", [&] { ++ran; }, note("after"));
    EXPECT_TRUE(test::WaitUntil([&] {
      const std::lock_guard<std::mutex> hold(lock);
      return heard.size() == 3;
    }));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"held given up", "queued given up", "after ran"}));
  EXPECT_EQ(ran, 2) << "the held and the one after; the queued one never";
  const auto gaveUp = [](const char* operation) {
    return Gbk("记录库操作 ") + operation +
           Gbk(" 在 1 秒内没有完成，已放弃（[RecordStore] Timeout）");
  };
  EXPECT_EQ(test::LogEntries(log.FileName()),
            (std::vector<std::string>{gaveUp("Held"), gaveUp("Queued")}));
}

}  // namespace
}  // namespace vireo
