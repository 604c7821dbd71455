#pragma once

// Work waiting, one line per client, taken in turn: a client with many items queued waits
// behind his own, while another client's item is the next taken. Within one client, in the order
// given by each item's key. The listener's requests waiting for a worker and the record store's
// operations waiting for its thread both stand in one. Not thread-safe: its owner holds a lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vireo {

template <typename Item>
class FairQueue {
 public:
  // At most `perClient` items of one client wait at once; 0: no bound.
  explicit FairQueue(std::size_t perClient = 0) : perClient_(perClient) {}

  // Queues `item` for `client`, after the client's items of a lower `order`. False, the item
  // not taken, when the client has its bound of items waiting already.
  bool Push(std::uint32_t client, std::uint64_t order, Item item) {
    if (Full(client)) return false;
    auto& line = lines_[client];
    if (line.empty()) turns_.push_back(client);
    line.emplace(order, std::move(item));
    ++size_;
    return true;
  }

  // The next item: the first of the client whose turn it is. If he has more, he goes to the back
  // of the turns at the next take, behind every client who queued meanwhile: the item taken is
  // usually still under way then, and a client who came during it is the one who should not
  // wait for another of his. Not when Empty.
  Item Pop() {
    return *PopFirst([](std::uint32_t) { return false; });
  }

  // As Pop, but a client for whom `passOver(client)` is true is left out this time and keeps his
  // place in the turns. None when every client with items is left out.
  template <typename PassOver>
  std::optional<Item> PopFirst(PassOver passOver) {
    if (served_) turns_.push_back(*std::exchange(served_, std::nullopt));
    const auto turn = std::find_if_not(turns_.begin(), turns_.end(), passOver);
    if (turn == turns_.end()) return std::nullopt;
    const std::uint32_t client = *turn;
    turns_.erase(turn);
    const auto line = lines_.find(client);
    std::optional<Item> item(std::move(line->second.begin()->second));
    line->second.erase(line->second.begin());
    if (line->second.empty()) {
      lines_.erase(line);
    } else {
      served_ = client;
    }
    --size_;
    return item;
  }

  // Whether `client` has his bound of items waiting, so that Push would refuse him.
  bool Full(std::uint32_t client) const {
    if (perClient_ == 0) return false;
    const auto line = lines_.find(client);
    return line != lines_.end() && line->second.size() >= perClient_;
  }

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

  // Every item, taken out, in no particular order.
  std::vector<Item> TakeAll() {
    std::vector<Item> all;
    for (auto& [client, line] : lines_) {
      for (auto& [order, item] : line) all.push_back(std::move(item));
    }
    lines_.clear();
    turns_.clear();
    served_.reset();
    size_ = 0;
    return all;
  }

 private:
  std::size_t perClient_;
  std::unordered_map<std::uint32_t, std::map<std::uint64_t, Item>> lines_;  // none empty
  // The clients with items, whose turn it is first; but for the one last taken from.
  std::deque<std::uint32_t> turns_;
  // The client last taken from while he has more, until the next take puts him at the back.
  std::optional<std::uint32_t> served_;
  std::size_t size_ = 0;
};

}  // namespace vireo
