#pragma once

// A LogLimiter whose delayed line waits on a timer of an Asio context: the listener's, so that the
// line comes from its network thread (from Stop's thread, by Flush, once that has ended). Made for
// one run of the listener with its context and released before it; a line still waiting then is
// given by Flush or dropped with the timer.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include "net/LogLimiter.h"

namespace vireo {

class TimedLogLimiter {
 public:
  TimedLogLimiter(asio::io_context& io, LogLimiter::MakeLine line,
                  std::function<void(const std::string&)> log)
      : timer_(io),
        limiter_(std::move(line),
                 {std::move(log), LogLimiter::Clock::now,
                  [this](LogLimiter::Clock::time_point at, std::function<void()> due) {
                    timer_.expires_at(at);
                    timer_.async_wait([due = std::move(due)](const std::error_code& error) {
                      if (!error) due();
                    });
                  }}) {}
  TimedLogLimiter(const TimedLogLimiter&) = delete;
  TimedLogLimiter& operator=(const TimedLogLimiter&) = delete;

  // On the context's thread (or once it has ended).
  void Count(std::string detail) { limiter_.Count(std::move(detail)); }
  void Flush() { limiter_.Flush(); }

 private:
  asio::steady_timer timer_;
  LogLimiter limiter_;
};

}  // namespace vireo
