#pragma once

// A kind of log line that a flood must not multiply (a refused address, a connection over a cap):
// at most a line a second, with the count. The first event is logged at once; those within the
// second after a line are counted, and one line with their count goes out when that second is
// over. The clock and the timer are the caller's, so that the listener runs it on its network
// thread's timers and a test sets the time.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vireo {

// The end of a line that stands for several events: their count since the line before
// ("（自上条记录以来共 3 次）", GBK); empty for one.
std::string CountSuffix(std::size_t count);

class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{1};

  // The line (GBK) for `count` events since the line before, the latest with `detail`.
  using MakeLine = std::function<std::string(const std::string& detail, std::size_t count)>;
  // What the limiter needs from its owner.
  struct Hooks {
    std::function<void(const std::string& line)> log;
    std::function<Clock::time_point()> now;
    // Calls `due` at `at`, once; a call dropped instead (the owner stops) is followed by Reset.
    std::function<void(Clock::time_point at, std::function<void()> due)> schedule;
  };

  LogLimiter(MakeLine line, Hooks hooks) : line_(std::move(line)), hooks_(std::move(hooks)) {}

  // One event, `detail` saying what of it the line names (the client's address).
  void Count(std::string detail);
  // Logs the events counted and not yet logged, now (the owner stops).
  void Flush();
  // Forgets the last line and the call scheduled: the next event is logged at once.
  void Reset();

 private:
  MakeLine line_;
  Hooks hooks_;
  std::size_t count_ = 0;  // since the last line
  std::string detail_;     // of the latest event
  std::optional<Clock::time_point> last_;
  bool scheduled_ = false;
};

}  // namespace vireo
