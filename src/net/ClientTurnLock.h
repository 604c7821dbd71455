#pragma once

// One device shared by every desk: its calls take turns by client rather than by whichever
// thread the system wakes first, so that a desk with many requests in flight delays another
// desk's call by the one call in progress, not by all of his.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

namespace vireo {

// The client the calling thread serves: the listener sets it, from the connection's peer
// address, around the handler's call on its worker. 0 outside a request (the main window's
// Test command, start-up, tests).
std::uint32_t CurrentClientKey();

// Sets the calling thread's client key for its lifetime, the one before restored after.
class ClientKeyScope {
 public:
  explicit ClientKeyScope(std::uint32_t key);
  ~ClientKeyScope();
  ClientKeyScope(const ClientKeyScope&) = delete;
  ClientKeyScope& operator=(const ClientKeyScope&) = delete;

 private:
  std::uint32_t previous_;
};

// A mutex (usable with std::lock_guard) that, when it is let go while others wait, goes
// straight to the first waiter of the next client after the one that held it, in the order of
// the client keys and round again; a client's own waiters come in the order they arrived.
// Callers without a key count as one client, key 0, so among themselves it is a plain mutex
// taken in arrival order. Not recursive.
class ClientTurnLock {
 public:
  void lock();
  void unlock();

  // Threads waiting for the lock; for tests.
  std::size_t Waiting() const;

 private:
  struct Waiter {
    std::condition_variable granted;
    bool owner = false;
  };

  mutable std::mutex mutex_;
  bool held_ = false;
  std::uint32_t holder_ = 0;  // the client of the holder, or of the last one
  std::map<std::uint32_t, std::deque<Waiter*>> waiting_;  // none empty
  std::size_t count_ = 0;
};

}  // namespace vireo
