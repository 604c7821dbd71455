/*
 * Tests how WorkerPool makes, reuses, bounds and ends its threads, and what Join waits for. The
 * pool's first argument is how long an idle thread stays, the second, where given, the most
 * threads it may have. Tasks are held at a Gate, so the number running at once is known, and they
 * report through atomics that WaitUntil watches. Tasks refer to locals of the test, so a test must
 * see them finished before it returns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Waiting.h"
#include "net/WorkerPool.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPoolTest, ATaskThatBlocksDelaysNoOther) {
  WorkerPool pool(10s);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pool.Post([&] {
      gate.Wait();
      ++done;
    }));
  }
  ASSERT_TRUE(pool.Post([&] { ++done; }));
  EXPECT_TRUE(WaitUntil([&] { return done == 1; }));
  // Three threads are held at the gate, so the fourth task needed one of its own; idle for far
  // less than 10 s, it still counts.
  EXPECT_EQ(pool.Threads(), 4U);
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return done == 4; }));
}

// Tasks beyond the bound wait, and are run in the order they were posted as threads free up.
TEST(WorkerPoolTest, AtItsBoundTasksWaitInTheOrderTheyCame) {
  constexpr int kTasks = 10;
  for (const std::size_t bound : {1U, 2U}) {
    SCOPED_TRACE(bound);
    WorkerPool pool(1h, bound);
    Gate gate;
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<std::size_t> mostThreads{0};
    std::atomic<int> done{0};
    for (int i = 0; i < kTasks; ++i) {
      // The number is copied because the loop changes it before the task may run; the rest is
      // shared by reference.
      ASSERT_TRUE(pool.Post([&, i] {
        {
          std::lock_guard lock(mutex);
          started.push_back(i);
          // The mutex makes reading the old maximum, comparing and storing one step; without it a
          // smaller value could overwrite a larger one.
          mostRunning = std::max(mostRunning.load(), ++running);
          mostThreads = std::max(mostThreads.load(), pool.Threads());
        }
        gate.Wait();
        --running;
        ++done;
      }));
    }
    ASSERT_TRUE(WaitUntil([&] { return running == static_cast<int>(bound); }));
    std::this_thread::sleep_for(100ms);  // room for a task past the bound to start, were it let
    {
      std::lock_guard lock(mutex);
      ASSERT_EQ(started.size(), bound);
      std::vector<int> first = started;
      // With a bound of 2, tasks 0 and 1 may reach the mutex in either order, so the list is
      // sorted before it is compared with 0, 1.
      std::sort(first.begin(), first.end());
      std::vector<int> expected(bound);
      std::iota(expected.begin(), expected.end(), 0);
      EXPECT_EQ(first, expected);
    }
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return done == kTasks; }));
    EXPECT_EQ(mostRunning, static_cast<int>(bound));
    EXPECT_LE(mostThreads, bound);
    EXPECT_LE(pool.Threads(), bound);
    // The exact order can be checked with one thread only: of two, the one that took the later
    // task may record its number first.
    if (bound == 1) {
      std::vector<int> expected(kTasks);
      std::iota(expected.begin(), expected.end(), 0);
      std::lock_guard lock(mutex);
      EXPECT_EQ(started, expected);
    }
  }
}

TEST(WorkerPoolTest, AnIdleThreadTakesTheNextTask) {
  WorkerPool pool(10s);
  std::atomic<int> done{0};
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(pool.Post([&] { ++done; }));
    // The count rises inside the task, before its thread is idle again. Posting on the count alone
    // could find no idle thread and start a second one.
    ASSERT_TRUE(WaitUntil([&] { return done == i && pool.IdleThreads() == 1; }));
  }
  EXPECT_EQ(pool.Threads(), 1U);
}

TEST(WorkerPoolTest, AThreadIdleForItsLimitEnds) {
  WorkerPool pool(20ms);
  Gate gate;
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    pool.Post([&] {
      gate.Wait();
      ++done;
    });
  }
  EXPECT_EQ(pool.Threads(), 3U);
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return pool.Threads() == 0; }));
  EXPECT_EQ(done, 3);
  // And a new one is made for the next task.
  pool.Post([&] { ++done; });
  EXPECT_TRUE(WaitUntil([&] { return done == 4; }));
}

TEST(WorkerPoolTest, AFailingTaskLeavesTheWorkerRunning) {
  WorkerPool pool(10s);
  std::atomic<bool> ran{false};
  // An exception that leaves a thread's function ends the program through std::terminate, so the
  // pool has to stop it before that.
  pool.Post([] { throw std::runtime_error("task failed"); });
  pool.Post([&] { ran = true; });
  EXPECT_TRUE(WaitUntil([&] { return ran.load(); }));
}

TEST(WorkerPoolTest, JoinRunsWhatIsQueuedAndWhatTasksPostMeanwhile) {
  WorkerPool pool(10s);
  Gate gate;
  std::atomic<int> done{0};
  pool.Post([&] {
    gate.Wait();
    pool.Post([&] { ++done; });
    ++done;
  });
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);  // lets Join begin first, most of the time
    gate.Open();
  });
  pool.Join();
  opener.join();
  // No waiting here: once Join has returned, both the held task and the one it posted must have
  // run.
  EXPECT_EQ(done, 2);
  EXPECT_EQ(pool.Threads(), 0U);
}

}  // namespace
}  // namespace vireo::test
