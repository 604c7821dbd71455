#pragma once

// The connections reading under the listener's time limit, in the order of their deadlines. Every
// deadline is the same time after acceptance, so the order of arrival is theirs and the ones due
// are always at the front: adding and taking are constant time, whatever the number waiting.
// Not thread-safe: the listener's network thread owns it.

#include <chrono>
#include <list>
#include <optional>
#include <vector>

namespace vireo {

template <class Item>
class DeadlineList {
 public:
  using Clock = std::chrono::steady_clock;

 private:
  struct Entry {
    Item* item;
    Clock::time_point deadline;
  };

 public:
  using Handle = typename std::list<Entry>::iterator;

  // `deadline` no earlier than any added before.
  Handle Add(Item* item, Clock::time_point deadline) {
    return entries_.insert(entries_.end(), Entry{item, deadline});
  }
  void Remove(Handle handle) { entries_.erase(handle); }
  // The earliest deadline; none when nothing waits.
  std::optional<Clock::time_point> Next() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.front().deadline;
  }
  // Takes out the items whose deadline is `now` or earlier, earliest first.
  std::vector<Item*> TakeDue(Clock::time_point now) {
    std::vector<Item*> due;
    while (!entries_.empty() && entries_.front().deadline <= now) {
      due.push_back(entries_.front().item);
      entries_.pop_front();
    }
    return due;
  }

 private:
  std::list<Entry> entries_;
};

}  // namespace vireo
