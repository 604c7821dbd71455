#pragma once

// One device shared by every desk: its calls take turns by client rather than by whichever
// thread the system wakes first, so that a desk with many requests in flight delays another
// desk's call by the one call in progress, not by all of his.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "request/RequestContext.h"

namespace vireo {

// A mutex that, when it is let go while others wait, goes straight to the first waiter of the
// next client after the one that held it, in the order of the client keys (RequestContext's
// clientKey) and round again; a client's own waiters come in the order they arrived. Callers
// without a client count as one client, key 0, so among themselves it is a plain mutex taken
// in arrival order. Not recursive.
class ClientTurnLock {
 public:
  // Waits for the turn of the client of `context`.
  void Lock(const RequestContext& context) { LockFor(context.clientKey); }
  // Waits as a caller without a client (std::lock_guard's way in).
  void lock() { LockFor(0); }
  void unlock();

  // Threads waiting for the lock; for tests.
  std::size_t Waiting() const;

 private:
  void LockFor(std::uint32_t client);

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

// Holds `lock` in the turn of the client of `context` for its lifetime.
class ClientTurn {
 public:
  ClientTurn(ClientTurnLock& lock, const RequestContext& context) : lock_(lock) {
    lock_.Lock(context);
  }
  ~ClientTurn() { lock_.unlock(); }
  ClientTurn(const ClientTurn&) = delete;
  ClientTurn& operator=(const ClientTurn&) = delete;

 private:
  ClientTurnLock& lock_;
};

// Runs `call` in the turn of the client of `context` at `lock`; at once when there is no lock.
template <class Call>
auto InTurn(ClientTurnLock* lock, const RequestContext& context, Call&& call) {
  if (lock == nullptr) return call();
  const ClientTurn turn(*lock, context);
  return call();
}

}  // namespace vireo
