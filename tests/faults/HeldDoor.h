#pragma once

// A door that every call into a test plug-in passes through: while the test holds it, a call
// that comes in stays inside the plug-in until the test lets it go, as a device that hangs
// would. The plug-in and the test share this header; the test reaches the plug-in's one door
// through the function it exports, VireoTestHeldDoor.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "Waiting.h"

namespace vireo::test {

class HeldDoor {
 public:
  // In the plug-in: notes the call, then waits while the door is held, at most kWaitLimit, so
  // that a test that fails to let go ends all the same.
  void Pass(const char* call) {
    std::unique_lock lock(mutex_);
    calls_.emplace_back(call);
    ++inside_;
    changed_.notify_all();
    changed_.wait_for(lock, kWaitLimit, [this] { return !held_; });
    --inside_;
    changed_.notify_all();
  }

  void Hold() { Set(true); }
  void LetGo() { Set(false); }
  // Forgets the calls that came in (the library may stay loaded from one test to the next).
  void Forget() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
  }

  // Waits until `count` calls have come in; false when kWaitLimit passed first.
  bool WaitForCalls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return calls_.size() >= count; });
  }

  // The calls that came in, in order, and how many of them are inside now.
  std::vector<std::string> Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  int Inside() {
    const std::lock_guard lock(mutex_);
    return inside_;
  }

 private:
  void Set(bool held) {
    const std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int inside_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace vireo::test
