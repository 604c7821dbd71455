#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/FairQueue.h"

namespace vireo::test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAreArray;

struct Request {
  std::uint32_t client;
  std::uint64_t order;
  std::string name;
};

std::vector<std::string> Drain(FairQueue<std::string>& queue) {
  std::vector<std::string> taken;
  while (!queue.Empty()) taken.push_back(queue.Pop());
  return taken;
}

// The clients take turns in the order they first had a request waiting; each client's requests
// go by their order, whatever order they were queued in.
TEST(FairQueueTest, ClientsTakeTurnsAndEachClientsRequestsKeepTheirOrder) {
  static const struct {
    const char* what;
    std::vector<Request> pushed;
    std::vector<std::string> taken;
  } cases[] = {
      {"one client", {{1, 0, "a0"}, {1, 1, "a1"}, {1, 2, "a2"}}, {"a0", "a1", "a2"}},
      {"a flood, then a quiet client",
       {{1, 0, "a0"}, {1, 1, "a1"}, {1, 2, "a2"}, {1, 3, "a3"}, {2, 4, "b0"}},
       {"a0", "b0", "a1", "a2", "a3"}},
      {"three clients of different sizes",
       {{1, 0, "a0"}, {1, 1, "a1"}, {1, 2, "a2"}, {2, 3, "b0"}, {2, 4, "b1"}, {3, 5, "c0"}},
       {"a0", "b0", "c0", "a1", "b1", "a2"}},
      {"a request queued late comes by its order",
       {{1, 5, "a5"}, {1, 2, "a2"}, {2, 3, "b3"}, {1, 9, "a9"}},
       {"a2", "b3", "a5", "a9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FairQueue<std::string> queue;
    for (const Request& r : c.pushed) EXPECT_TRUE(queue.Push(r.client, r.order, r.name));
    EXPECT_EQ(queue.Size(), c.pushed.size());
    EXPECT_THAT(Drain(queue), ElementsAreArray(c.taken));
  }
}

// A client served while others wait goes behind them, also when his next request arrives only
// after his turn: requests arriving while the queue is being taken keep the turns fair.
TEST(FairQueueTest, ClientWhoseLineEmptiedJoinsAtTheBack) {
  FairQueue<std::string> queue;
  queue.Push(1, 0, "a0");
  queue.Push(2, 1, "b0");
  queue.Push(2, 2, "b1");
  EXPECT_EQ(queue.Pop(), "a0");
  queue.Push(1, 3, "a1");
  EXPECT_THAT(Drain(queue), ElementsAreArray({"b0", "a1", "b1"}));
}

// The item taken is under way while the next ones queue: a client who queues then is taken
// before the one just served, whatever that one has waiting, so that he waits for the item under
// way only; behind those who were waiting already.
TEST(FairQueueTest, ClientWhoQueuesWhileAnotherIsServedIsTakenNext) {
  FairQueue<std::string> queue;
  for (int i = 0; i < 4; ++i) queue.Push(1, i, "a" + std::to_string(i));
  EXPECT_EQ(queue.Pop(), "a0");
  queue.Push(2, 4, "b0");
  EXPECT_EQ(queue.Pop(), "b0");
  queue.Push(2, 5, "b1");
  EXPECT_EQ(queue.Pop(), "a1");
  queue.Push(3, 6, "c0");
  EXPECT_THAT(Drain(queue), ElementsAreArray({"b1", "c0", "a2", "a3"}));
}

// A client passed over keeps his place: he is first again once he may be taken.
TEST(FairQueueTest, ClientPassedOverKeepsHisTurn) {
  FairQueue<std::string> queue;
  for (const Request& r : std::vector<Request>{{1, 0, "a0"}, {1, 1, "a1"}, {2, 2, "b0"}})
    queue.Push(r.client, r.order, r.name);
  const auto notA = [](std::uint32_t client) { return client == 1; };
  EXPECT_EQ(queue.PopFirst(notA), "b0");
  EXPECT_EQ(queue.PopFirst(notA), std::nullopt);
  EXPECT_EQ(queue.Size(), 2U);
  EXPECT_THAT(Drain(queue), ElementsAreArray({"a0", "a1"}));
}

// At its bound a client's next request is refused, and only his: once one of his is taken, he
// may queue one again.
TEST(FairQueueTest, BoundRefusesOnlyTheClientAtIt) {
  FairQueue<std::string> queue(2);
  EXPECT_TRUE(queue.Push(1, 0, "a0"));
  EXPECT_TRUE(queue.Push(1, 1, "a1"));
  EXPECT_FALSE(queue.Push(1, 2, "a2"));
  EXPECT_TRUE(queue.Push(2, 3, "b0"));
  EXPECT_TRUE(queue.Push(2, 4, "b1"));
  EXPECT_FALSE(queue.Push(2, 5, "b2"));
  EXPECT_EQ(queue.Size(), 4U);
  EXPECT_EQ(queue.Pop(), "a0");
  EXPECT_TRUE(queue.Push(1, 6, "a3"));
  EXPECT_FALSE(queue.Push(1, 7, "a4"));
  EXPECT_THAT(Drain(queue), ElementsAreArray({"b0", "a1", "b1", "a3"}));

  FairQueue<std::string> unbounded;
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(unbounded.Push(1, i, std::to_string(i)));
}

TEST(FairQueueTest, TakeAllEmptiesTheQueue) {
  FairQueue<std::string> queue(1);
  queue.Push(1, 0, "a0");
  queue.Push(2, 1, "b0");
  EXPECT_THAT(queue.TakeAll(), UnorderedElementsAreArray({"a0", "b0"}));
  EXPECT_TRUE(queue.Empty());
  EXPECT_TRUE(queue.Push(1, 2, "a1"));
  EXPECT_EQ(queue.Pop(), "a1");
}

}  // namespace
}  // namespace vireo::test
