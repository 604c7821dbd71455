#pragma once

// How many workers one desk may hold. When every worker waits for one shared device, a desk
// holding them all makes another desk's request wait for a worker as well as for its turn at the
// device, which takes its delay from one device call to two or three; so one worker is left to
// the other desks while one of them is about (had a request taken within kOtherClientAbout). A
// desk alone still has every worker. The present time is the caller's, so that the listener
// passes its clock's and a test sets it. Not thread-safe: the listener calls it under its lock.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace vireo {

class WorkerShare {
 public:
  using Clock = std::chrono::steady_clock;
  // A desk that sends its next request as soon as it has its reply is about between requests.
  static constexpr std::chrono::seconds kOtherClientAbout{1};

  // maxWorkers: the listener's; 0 (no bound on the workers) or 1 puts no bound on a desk.
  explicit WorkerShare(std::size_t maxWorkers = 0)
      : perClientWorkers_(maxWorkers > 1 ? maxWorkers - 1 : 0) {}

  // Whether the next request of `client` must wait for one of his own to end: he holds his
  // bound of workers and another client is about.
  bool AtBound(std::uint32_t client, Clock::time_point now) const;
  // A worker took a request of `client`.
  void Take(std::uint32_t client, Clock::time_point now);
  // A request of `client` that was taken ended.
  void End(std::uint32_t client);

 private:
  struct Taken {
    std::uint32_t client = 0;
    std::optional<Clock::time_point> when;
  };

  // The workers one client may hold while another is about; 0: no bound.
  std::size_t perClientWorkers_;
  // Requests being served, by client address; none at zero.
  std::unordered_map<std::uint32_t, std::size_t> inService_;
  // The client whose request was taken last, and before him the last other one, with when.
  std::array<Taken, 2> lastTaken_;
};

}  // namespace vireo
