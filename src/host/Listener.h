#pragma once

// The request listener: accepts TCP connections on one IPv4 address (all of them by default),
// reads each connection's request up to its zero byte on one network thread, hands the decoded
// text to a handler made for that connection on a worker thread, and closes the connection. A
// connection costs a worker only while its handler is being made or is handling its request.

#include <chrono>
#include <cstddef>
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

// What a listener takes from the settings when it starts. The defaults limit nothing: no time
// limit, no cap, every address.
struct ListenerOptions {
  // A connection that has not sent its whole request this long after it was accepted is closed
  // without a reply, with a log line; so is one whose reply has not all been taken by the
  // client this long after its writing began. Zero: no limit.
  std::chrono::seconds requestTimeout{0};
  // Connections open at once; one more is closed at once, and the count of those refused is
  // logged at most once a second. Zero: no cap.
  std::size_t maxConnections = 0;
  // The IPv4 address to bind, dotted; "0.0.0.0" is every address of the machine.
  std::string listenAddress = "0.0.0.0";
  // Comma-separated IPv4 addresses and CIDR ranges ("192.168.1.20, 10.0.0.0/8"); a connection
  // from anywhere else is closed before its request is read, with a log line. Blank: everyone.
  std::string allowedClients;
  // Takes the listener's log lines (GBK). Called from the network thread (which waits for it),
  // the thread calling Stop, and workers whose reply was given up, possibly at once; may be
  // empty.
  std::function<void(const std::string&)> log;
  // A worker idle this long ends.
  std::chrono::milliseconds workerIdleLimit{5000};
};

class Listener {
 public:
  static constexpr std::size_t kMaxRequestBytes = 16384;
  static constexpr int kBacklog = 15;

  struct StopTimes {
    std::chrono::milliseconds poll{250};
    std::chrono::milliseconds limit{5000};
  };

  // `factory` is called on a worker thread for every connection let in (refused addresses and
  // connections over the cap are not), as soon as it is accepted, before or while its request
  // arrives, possibly on several workers at once; the handler it makes is released before that
  // connection is closed, on a worker, the network thread or in Stop. The handlers of a burst of
  // connections are made one after another on one worker, so the factory should be quick: slow
  // work belongs in HandleMessage, which never delays another connection. A factory that throws
  // or gives no handler closes the connection without a reply. Start, Stop, Port and Active
  // belong to one thread (the main thread).
  // (Two constructors rather than a default argument: StopTimes is not complete inside its
  // own class yet.)
  explicit Listener(HandlerFactory factory);
  Listener(HandlerFactory factory, StopTimes stopTimes);
  ~Listener();  // stops, as Stop does, if still active
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds `options.listenAddress`:`port` with a backlog of 15 and starts accepting. Throws
  // ListenerError naming the value when the listen address or an allowed address or range does
  // not parse, and with the network layer's message when binding fails (for example when the
  // port is taken); nothing runs then. The options hold until Stop.
  void Start(std::uint16_t port, ListenerOptions options = {});

  // The port bound (useful after Start(0)); 0 while inactive.
  std::uint16_t Port() const;
  bool Active() const;

  enum class StopResult { Stopped, TimedOut };
  // Stops accepting, closes every open connection (a request that is whole but whose handling
  // has not begun is dropped) and waits for the handlers still running, checking every `poll`
  // for at most `limit`. When a handler is still busy then (inside a device call, which closing
  // its socket does not interrupt), calls `onTimeout` with the message to report and goes on
  // waiting: when Stop returns no worker is left, so the shared objects the handlers use may be
  // released. Needs no new descriptor, so it works as well when the process has none left.
  // Main thread; does nothing when inactive.
  StopResult Stop(const std::function<void(const std::string&)>& onTimeout = {});

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vireo
