#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "Waiting.h"
#include "host/WorkerPool.h"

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
  EXPECT_EQ(pool.Threads(), 4U);
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return done == 4; }));
}

TEST(WorkerPoolTest, AnIdleThreadTakesTheNextTask) {
  WorkerPool pool(10s);
  std::atomic<int> done{0};
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(pool.Post([&] { ++done; }));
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
  EXPECT_EQ(done, 2);
  EXPECT_EQ(pool.Threads(), 0U);
}

}  // namespace
}  // namespace vireo::test
