#include "net/ClientTurnLock.h"

namespace vireo {

void ClientTurnLock::LockFor(std::uint32_t client) {
  std::unique_lock lock(mutex_);
  if (!held_) {
    held_ = true;
    holder_ = client;
    return;
  }
  Waiter self;
  waiting_[client].push_back(&self);
  ++count_;
  // Handed over by unlock, which has already made this thread the holder: nobody can take the
  // lock between its release and this thread's waking.
  self.granted.wait(lock, [&self] { return self.owner; });
}

void ClientTurnLock::unlock() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  auto next = waiting_.upper_bound(holder_);
  if (next == waiting_.end()) next = waiting_.begin();
  Waiter* waiter = next->second.front();
  next->second.pop_front();
  holder_ = next->first;
  if (next->second.empty()) waiting_.erase(next);
  --count_;
  waiter->owner = true;
  // Under the lock: the waiter's condition lives on its stack and goes once it has woken.
  waiter->granted.notify_one();
}

std::size_t ClientTurnLock::Waiting() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace vireo
