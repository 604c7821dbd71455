#pragma once

// Bounded waits for tests with threads: a failing test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vireo::test {

inline constexpr std::chrono::seconds kWaitLimit{20};

// Polls `condition` until it holds; false when `limit` passed first.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A one-way door that blocked threads wait behind, for at most kWaitLimit.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, kWaitLimit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace vireo::test
