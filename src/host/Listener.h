#pragma once

// The request listener: accepts TCP connections on all IPv4 addresses, one worker thread per
// connection, reads one request up to its zero byte, hands the decoded text to a handler made
// for that connection, and closes the connection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/Connection.h"

namespace vireo {

class ListenerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using HandlerFactory = std::function<std::unique_ptr<MessageHandler>()>;

class Listener {
 public:
  static constexpr std::size_t kMaxRequestBytes = 16384;
  static constexpr int kBacklog = 15;

  struct StopTimes {
    std::chrono::milliseconds poll{250};
    std::chrono::milliseconds limit{5000};
  };

  // `factory` is called on the worker thread of every accepted connection, concurrently with
  // other workers; the handler it makes is released before that connection is closed. A
  // factory that throws or gives no handler closes the connection without a reply. Start,
  // Stop, Port and Active belong to one thread (the main thread).
  // (Two constructors rather than a default argument: StopTimes is not complete inside its
  // own class yet.)
  explicit Listener(HandlerFactory factory);
  Listener(HandlerFactory factory, StopTimes stopTimes);
  ~Listener();  // stops, as Stop does, if still active
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 0.0.0.0:`port` with a backlog of 15 and starts accepting. Throws ListenerError with
  // the network layer's message (for example when the port is taken); nothing runs then.
  void Start(std::uint16_t port);

  // The port bound (useful after Start(0)); 0 while inactive.
  std::uint16_t Port() const;
  bool Active() const;

  enum class StopResult { Stopped, TimedOut };
  // Stops accepting, closes every open connection and waits for the workers, checking every
  // `poll` for at most `limit`. When a worker is still busy then (inside a device call, which
  // closing its socket does not interrupt), calls `onTimeout` with the message to report and
  // goes on waiting: when Stop returns no worker is left, so the shared objects the handlers
  // use may be released. Needs no new descriptor, so it works as well when the process has
  // none left. Main thread; does nothing when inactive.
  StopResult Stop(const std::function<void(const std::string&)>& onTimeout = {});

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo
