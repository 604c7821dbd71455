/*
 * A worker thread sleeps until the earliest entry of a time-ordered map is due; At and the
 * destructor change state under the lock, then wake it.
 */
#include "recordstore/Deadlines.h"

#include <utility>

namespace vireo {

Deadlines::Deadlines() : thread_([this] { Loop(); }) {}

Deadlines::~Deadlines() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Deadlines::At(Clock::time_point when, std::function<void()> due) noexcept {
  try {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      due_.emplace(when, std::move(due));
    }
    wake_.notify_one();
  } catch (...) {
    // Dropped, as said.
  }
}

void Deadlines::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(hold);
    } else if (const auto first = due_.begin(); first->first > Clock::now()) {
      // Only this thread erases entries, so the key stays valid while the wait releases the lock.
      wake_.wait_until(hold, first->first);
    } else {
      std::function<void()> due = std::move(first->second);
      due_.erase(first);
      // Run unlocked, a callback may itself call At, which takes this lock.
      hold.unlock();
      try {
        due();
      } catch (...) {
        // A callback's failure is its own; the others still run in their time.
      }
      hold.lock();
    }
  }
}

}  // namespace vireo
