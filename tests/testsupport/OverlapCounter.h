#pragma once

// For test plug-ins that are not thread-safe on purpose: counts how many calls are inside the
// plug-in at once, so that a test can see whether the host let two in together.

#include <atomic>
#include <chrono>
#include <thread>

namespace vireo::test {

class OverlapCounter {
 public:
  // Notes a call going in, runs `inside` and stays in long enough that calls from other threads
  // arrive meanwhile.
  template <class Inside>
  void Visit(Inside inside) {
    const int now = ++inside_;
    int most = most_.load();
    while (now > most && !most_.compare_exchange_weak(most, now)) {
    }
    inside();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --inside_;
  }
  void Visit() {
    Visit([] {});
  }

  // The most calls that were inside at once.
  int Most() const { return most_; }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
};

}  // namespace vireo::test
