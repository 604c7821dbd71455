#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Waiting.h"
#include "net/ClientTurnLock.h"

namespace vireo::test {
namespace {

// While a thread of `holder`'s client holds the lock, threads of `waiters`' clients come to it
// one after another (each once the one before waits); the order in which they then have it.
RequestContext Client(std::uint32_t key) {
  RequestContext context;
  context.clientKey = key;
  return context;
}

// A waiter of key 0 comes as a caller without a client (std::lock_guard), the others in their
// client's turn (ClientTurn).
std::vector<int> HandoverOrder(std::uint32_t holder, const std::vector<std::uint32_t>& waiters) {
  ClientTurnLock lock;
  std::vector<int> order;  // written only by the lock's holder
  std::vector<std::thread> threads;
  lock.Lock(Client(holder));
  for (std::size_t i = 0; i < waiters.size(); ++i) {
    threads.emplace_back([&lock, &order, i, key = waiters[i]] {
      if (key == 0) {
        const std::lock_guard held(lock);
        order.push_back(static_cast<int>(i));
      } else {
        const ClientTurn held(lock, Client(key));
        order.push_back(static_cast<int>(i));
      }
    });
    EXPECT_TRUE(WaitUntil([&] { return lock.Waiting() == i + 1; }));
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  return order;
}

// The lock goes to the next client after its holder's, in the order of the keys and round again;
// each client's waiters in the order they came. Waiters without a key are one client, key 0.
TEST(ClientTurnLockTest, HandsTheLockToTheClientsInTurn) {
  static const struct {
    const char* what;
    std::uint32_t holder;
    std::vector<std::uint32_t> waiters;
    std::vector<int> order;
  } cases[] = {
      {"two clients, the holder's first in line", 1, {1, 1, 1, 2}, {3, 0, 1, 2}},
      {"two clients alternate", 1, {1, 1, 2, 2}, {2, 0, 3, 1}},
      {"three clients", 2, {1, 1, 3, 2, 3}, {2, 0, 3, 4, 1}},
      {"round again past the highest key", 9, {4, 9, 4, 7}, {0, 3, 1, 2}},
      {"no keys: in the order they came", 0, {0, 0, 0, 0}, {0, 1, 2, 3}},
      {"the keyless are a client of their own", 5, {5, 0, 5}, {1, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HandoverOrder(c.holder, c.waiters), c.order);
  }
}

// Without keys, and with a few, the lock lets one thread in at a time.
TEST(ClientTurnLockTest, LetsOneThreadInAtATime) {
  for (const std::uint32_t clients : {1U, 3U}) {
    SCOPED_TRACE(clients);
    ClientTurnLock lock;
    int inside = 0;
    int most = 0;
    long count = 0;  // not atomic: only the lock keeps it whole
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, key = clients == 1 ? 0U : static_cast<std::uint32_t>(t) % clients] {
        const RequestContext client = Client(key);
        for (int i = 0; i < kRounds; ++i) {
          const ClientTurn held(lock, client);
          most = std::max(most, ++inside);
          ++count;
          --inside;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(count, long{kThreads} * kRounds);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(lock.Waiting(), 0U);
  }
}

}  // namespace
}  // namespace vireo::test
