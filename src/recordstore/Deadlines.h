#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vireo {

// A thread that runs each callback handed to it at its time: the time limits of the callers
// that do not wait for the store (the records dialog's reads), which no caller's own wait would
// end. Callbacks run one at a time, in the order of their times; those not yet due when it is
// released are dropped unrun.
class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;

  Deadlines();
  // Waits for a callback under way; drops the others.
  ~Deadlines();
  Deadlines(const Deadlines&) = delete;
  Deadlines& operator=(const Deadlines&) = delete;

  // Runs `due` at `when` (at once when that has passed). One that cannot be kept (no memory)
  // is dropped.
  void At(Clock::time_point when, std::function<void()> due) noexcept;

 private:
  void Loop();

  std::mutex lock_;
  std::condition_variable wake_;  // an earlier time came, or the thread is to stop
  std::multimap<Clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace vireo
