#pragma once

// What the program tells the service manager that started it (systemd): READY once it listens,
// a one-line STATUS, and the watchdog's keep-alive only while the parts that serve requests still
// answer. A program that hangs then stops sending it and is restarted; one that merely runs would
// go on being called healthy.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

class ServiceWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // Sends one notification ("READY=1\nSTATUS=...", "WATCHDOG=1"); NotifyServiceManager in the
  // programs, a recorder in tests.
  using Notify = std::function<void(std::string_view)>;
  // Hands `answer` to the part's own thread, to be run there after what is queued before it;
  // false when the part takes nothing (it has stopped).
  using Post = std::function<bool(std::function<void()> answer)>;

  explicit ServiceWatch(Notify notify);
  ServiceWatch(const ServiceWatch&) = delete;
  ServiceWatch& operator=(const ServiceWatch&) = delete;

  // A part that must answer within `limit` (zero: it may take any time, it only has to take
  // the question). Before the first Tick.
  void Watch(std::string name, Post post, std::chrono::milliseconds limit);

  // READY=1 with `status` (UTF-8, one line): the program serves from now on.
  void Ready(std::string_view status);
  // STATUS= with `status` when it differs from the last one sent.
  void Status(std::string_view status);

  // The main thread's event loop, at least twice per watchdog interval. Sends WATCHDOG=1 when
  // every part has answered its last question, or is still within its limit for it, and asks the
  // parts that answered again. Returns the names of the parts that did not answer (a part that
  // takes no question counts), empty when the keep-alive went out.
  std::vector<std::string> Tick(Clock::time_point now);

 private:
  struct Part {
    std::string name;
    Post post;
    std::chrono::milliseconds limit;
    // Shared with the question in flight, which runs on the part's thread, maybe after the watch
    // is gone.
    std::shared_ptr<std::atomic<bool>> answered;
    Clock::time_point asked;
    bool waiting = false;
  };

  Notify notify_;
  std::vector<Part> parts_;
  std::string status_;
};

}  // namespace vireo
