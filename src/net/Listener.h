#pragma once

// The request listener: accepts TCP connections on one IPv4 address (all of them by default),
// reads each connection's request up to its zero byte on one network thread, hands the decoded
// text to a handler made for that connection on a worker thread, and closes the connection. A
// connection costs a worker only while its handler is being made or is handling its request;
// with a bound on the workers, whole requests beyond it wait, the clients (addresses) taken in
// turn and each client's requests in the order they arrived.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/ClientRules.h"
#include "net/Connection.h"
#include "net/ListenerError.h"

namespace vireo {

using HandlerFactory = std::function<std::unique_ptr<MessageHandler>()>;

// What a listener takes from the settings when it starts. The defaults limit nothing: no time
// limit, no cap, every address, no bound on the workers.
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
  // None: protected mode (see ClientFilter).
  std::optional<std::string> allowedClients = std::string();
  // How the log lines of protected mode name where AllowedClients is set; the program's words.
  ProtectedModeWording protectedModeWording;
  // Connections one client address may hold open at once; one more from it is closed at once.
  // Zero: no cap.
  std::size_t maxConnectionsPerClient = 0;
  // Requests handled (and handlers made) at once; further whole requests wait until a worker is
  // free, and are then taken one client address at a time in turn, each address's requests in
  // the order they arrived: a client with many requests in flight delays another client's by
  // one request, not by all of his. One client leaves a worker to another who is about
  // (WorkerShare says when). The handler is given the client's key in the request's context,
  // by which what the desks share (a device's ClientTurnLock, the record store) takes its
  // callers in turn. Zero: no bound.
  std::size_t maxWorkers = 0;
  // Whole requests of one client address that may wait for a worker at once; the connection of
  // one more is reset, without a reply, and counted in the log. Zero: no bound.
  std::size_t maxQueuedPerClient = 0;
  // Takes the listener's log lines (GBK). A refused address, a connection over a cap, a request
  // over its client's bound of waiting ones and a request not whole in time are each logged at most
  // once a second, with the count since the line before. Called from the network thread (which
  // waits for it), the thread calling Stop, and workers whose reply was given up or whose handler
  // failed, possibly at once; may be empty.
  std::function<void(const std::string&)> log;
  // Logged once the port is bound, before it takes any connection, so that it comes
  // before any line of a request: the program says there which clients it lets in. Empty: none.
  std::string startLine;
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

  // `factory` is called on a worker thread for every connection let in (refused addresses,
  // connections over the cap and requests found whole on arrival over their client's bound of
  // waiting ones are not), as soon as it is accepted, before or while its request
  // arrives, possibly on several workers at once; the handler it makes is released before that
  // connection is closed, on a worker, the network thread or in Stop. The handlers of a burst of
  // connections are made one after another on one worker, so the factory should be quick: slow
  // work belongs in HandleMessage, which delays another connection only when every worker of
  // options.maxWorkers is busy. A factory that throws
  // or gives no handler closes the connection without a reply; one that throws is logged with
  // the client and its error's text, at most a line a second with the count. Start, Stop, Port and
  // Active belong to one thread (the main thread). (Two constructors rather than a default
  // argument: StopTimes is not complete inside its own class yet.)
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
  // Connections let in and not yet closed; any thread.
  std::size_t OpenConnections() const;
  // Queues `task` to run on the network thread, after what it has to do already, so that a
  // caller can tell that thread still turns (a service's watchdog). False, and `task` is
  // dropped, while inactive. A task not run when the listener stops is released unrun. Main
  // thread, as Start and Stop.
  bool Post(std::function<void()> task);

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
