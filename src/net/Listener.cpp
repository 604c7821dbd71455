// The connection's stages from acceptance to close: the network thread's accepting, reading and
// time limits, the workers' making of handlers and serving in turn, and Stop. The rules these
// apply (who may connect, the caps, the log lines' texts and rate, the list of time limits, the
// workers one desk may hold, the reply's write) are units of their own beside it, and what one run
// from Start to Stop has is one object made by Start and released by Stop. This file stays one
// piece past the usual length on purpose: a connection's stage changes under the one lock from
// three sides (the network thread, the workers, Stop), and each change is right only together with
// the others (a socket shut down by Stop must not be closed by a worker at the same moment, nor a
// connection closed before both its reading and its handler are done). Split by thread, each half
// would hide the other's half of those agreements.

#include "net/Listener.h"

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "net/DeadlineList.h"
#include "net/ListenerLines.h"
#include "net/LogLimiter.h"
#include "net/RequestFramer.h"
#include "net/SocketConnection.h"
#include "net/TimedLogLimiter.h"
#include "net/WorkerPool.h"
#include "net/WorkerShare.h"
#include "platform/Platform.h"
#include "request/FairQueue.h"
#include "request/RequestContext.h"
#include "text/Text.h"

namespace vireo {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadPiece = 32768;
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr const char* kUnknownError = "unknown error";

}  // namespace

class Listener::Impl {
 public:
  Impl(HandlerFactory factory, StopTimes stopTimes)
      : factory_(std::move(factory)), stopTimes_(stopTimes) {}

  void Start(std::uint16_t port, ListenerOptions options);
  StopResult Stop(const std::function<void(const std::string&)>& onTimeout);

  std::uint16_t Port() const { return run_ ? run_->port : 0; }
  bool Active() const { return run_ != nullptr; }
  bool Post(std::function<void()> task) {
    if (!Active()) return false;
    asio::post(run_->io, std::move(task));
    return true;
  }
  std::size_t OpenConnections() {
    std::lock_guard lock(mutex_);
    return conns_.size();
  }

 private:
  // Who may touch a connection's socket: the network thread while it reads the request, then a
  // worker that serves it (Stop may shut it down meanwhile, under the lock), then whoever closes
  // it. Stop shuts down only sockets in Handling, and the closer leaves that stage under the lock
  // before closing, so a shutdown never reaches a descriptor number that has been reused.
  enum class Stage { Reading, Handling, Closing };
  // What a connection needs once its request and its handler are settled.
  enum class Next { Wait, Serve, Close, Refuse };

  struct Conn {
    Conn(tcp::socket s, asio::ip::address_v4 p) : socket(std::move(s)), peer(p) {}
    tcp::socket socket;
    const asio::ip::address_v4 peer;
    RequestFramer framer{kMaxRequestBytes};  // the whole request once requestWhole
    std::unique_ptr<MessageHandler> handler;
    std::list<Conn>::iterator self;

    // Under the lock.
    Stage stage = Stage::Reading;
    bool handlerReady = false;  // the factory has been called (handler may still be null)
    bool requestDone = false;   // the network thread is done with the socket
    bool requestWhole = false;
    std::uint64_t arrival = 0;  // when the request was done, counted: its client's order
    std::chrono::system_clock::time_point arrived;  // and the time then
    bool inService = false;     // taken by a worker to be served: counted in the workers' share

    // Network thread only.
    std::optional<DeadlineList<Conn>::Handle> waiting;  // while a time limit applies to it
    bool timedOut = false;
  };
  enum class ReadResult { Pending, Whole, Failed };

  // What one run, from Start to Stop, has: made by Start, released by Stop once the network thread
  // and every worker have ended. The context, the acceptor, the timers, the read buffer and the
  // deadlines belong to the network thread (to Stop once it has ended); the caps, the queue of
  // requests ready, the workers' share and the arrivals' count are under the lock.
  struct Run {
    Run(Impl& impl, ListenerOptions runOptions, ClientFilter clientFilter);

    const ListenerOptions options;
    const ClientFilter filter;
    const std::function<void(const std::string&)> log;  // Impl::Log
    asio::io_context io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    asio::steady_timer timeoutTimer{io};
    WorkerPool pool;
    std::thread networkThread;
    std::uint16_t port = 0;
    tcp::endpoint accepted;  // the peer of the connection being accepted
    std::array<char, kReadPiece> piece;
    DeadlineList<Conn> waiting;  // reading under the time limit
    bool timeoutArmed = false;
    // The kinds of line that a flood must not multiply: at most one a second, with the count.
    TimedLogLimiter overCap;           // over MaxConnections
    TimedLogLimiter overClientCap;     // over MaxConnectionsPerClient
    TimedLogLimiter notAllowed;        // refused by AllowedClients
    TimedLogLimiter timedOut;          // no whole request within the time limit
    TimedLogLimiter overQueue;         // over MaxQueuedPerClient
    TimedLogLimiter goneBeforeServed;  // reset by its client while the request waited
    TimedLogLimiter noHandler;         // the factory failed; the detail is the whole line

    ConnectionCaps caps;  // MaxConnections(PerClient), open connections by address
    // Ready to be served, the clients in turn, each client's by arrival; each entry has one
    // ServeNext coming for it, which serves whichever is next.
    FairQueue<Conn*> ready;
    // Requests being served, by client, and the workers one client may hold while another is
    // about.
    WorkerShare workerShare;
    std::uint64_t arrivals = 0;

    std::array<TimedLogLimiter*, 7> Tallies() {
      return {&overCap,   &overClientCap,    &notAllowed, &timedOut,
              &overQueue, &goneBeforeServed, &noHandler};
    }
  };

  // Network thread.
  void AcceptNext();
  void OnAccepted(const std::error_code& error, tcp::socket socket);
  void Admit(tcp::socket socket, asio::ip::address_v4 peer);
  ReadResult ReadAvailable(Conn& c);
  void WaitReadable(Conn& c);
  void FinishReading(Conn& c, bool whole);
  void QueueForHandler(Conn& c, bool ownWorker);
  void ArmTimeout();
  void OnTimeout();
  void Log(const std::string& line);

  // From a worker: the network thread owns the limiters.
  void CountOnNetworkThread(TimedLogLimiter Run::*limiter, std::string detail) {
    asio::post(run_->io, [this, limiter, detail = std::move(detail)]() mutable {
      (run_.get()->*limiter).Count(std::move(detail));
    });
  }

  // Workers (and the network thread where no worker can be had).
  void MakeHandlers();
  void MakeWaitingHandlers();
  std::unique_ptr<MessageHandler> MakeHandler(const Conn& c);
  void SetHandler(Conn& c, std::unique_ptr<MessageHandler> handler, bool serveHere);
  Next Settle(Conn& c);  // under the lock
  void Carry(Next next, Conn& c, bool serveHere);
  void ServeNext(bool serve = true);
  void Serve(Conn& c);
  enum class Ending { Silent, AfterReply, Reset };
  void Close(Conn& c, Ending ending = Ending::Silent);

  bool WaitForConnections();

  HandlerFactory factory_;
  StopTimes stopTimes_;
  std::unique_ptr<Run> run_;  // while active

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable closed_;
  std::list<Conn> conns_;          // every connection let in and not yet closed
  std::deque<Conn*> needHandler_;  // waiting for the factory, in order of acceptance
  bool makerPosted_ = false;       // a worker is making the handlers of needHandler_
  // ServeNext tasks that found only requests of clients at their bound of workers: each is
  // taken up again by the worker that ends one of those clients' requests.
  std::size_t parked_ = 0;
};

Listener::Impl::Run::Run(Impl& impl, ListenerOptions runOptions, ClientFilter clientFilter)
    : options(std::move(runOptions)),
      filter(std::move(clientFilter)),
      log([&impl](const std::string& line) { impl.Log(line); }),
      pool(options.workerIdleLimit, options.maxWorkers),
      overCap(
          io,
          [this](const std::string&, std::size_t count) {
            return OverCapLine(options.maxConnections, count);
          },
          log),
      overClientCap(
          io,
          [this](const std::string& peer, std::size_t count) {
            return OverClientCapLine(peer, options.maxConnectionsPerClient, count);
          },
          log),
      notAllowed(
          io,
          [this](const std::string& peer, std::size_t count) {
            return filter.RefusalLine(peer) + CountSuffix(count);
          },
          log),
      timedOut(
          io,
          [this](const std::string& peer, std::size_t count) {
            return RequestTimedOutLine(peer, options.requestTimeout, count);
          },
          log),
      overQueue(
          io,
          [this](const std::string& peer, std::size_t count) {
            return OverQueueLine(peer, options.maxQueuedPerClient, count);
          },
          log),
      goneBeforeServed(io, GoneBeforeServedLine, log),
      noHandler(
          io, [](const std::string& line, std::size_t count) { return line + CountSuffix(count); },
          log),
      caps(options.maxConnections, options.maxConnectionsPerClient),
      ready(options.maxQueuedPerClient),
      workerShare(options.maxWorkers) {}

void Listener::Impl::Start(std::uint16_t port, ListenerOptions options) {
  if (Active()) throw ListenerError(Gbk("监听已在运行，不能再次启动"));
  const asio::ip::address_v4 address(ParseListenAddress(options.listenAddress));
  ClientFilter filter(options.allowedClients, options.protectedModeWording);
  auto run = std::make_unique<Run>(*this, std::move(options), std::move(filter));
  tcp::acceptor& acceptor = run->acceptor;
  try {
    const tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol());
#ifndef _WIN32
    // Lets a restart bind while old connections linger in TIME_WAIT; on Windows the same
    // option would let a second process take the port, so it is left off there.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
#endif
    acceptor.bind(endpoint);
    // Before the port takes connections, so that the line comes before any of a request.
    if (!run->options.startLine.empty() && run->options.log) {
      try {
        run->options.log(run->options.startLine);
      } catch (...) {
        // The log never stops the listener.
      }
    }
    acceptor.listen(kBacklog);
    run->port = acceptor.local_endpoint().port();
  } catch (const std::system_error& e) {
    throw PortUnavailableError(GbkFromSystem(e.what()), port);
  }
  run_ = std::move(run);
  AcceptNext();
  try {
    run_->networkThread = std::thread([this] { run_->io.run(); });
  } catch (const std::system_error& e) {
    run_.reset();
    throw ListenerError(GbkFromSystem(e.what()));
  }
}

void Listener::Impl::AcceptNext() {
  run_->acceptor.async_accept(run_->accepted,
                              [this](const std::error_code& error, tcp::socket socket) {
                                OnAccepted(error, std::move(socket));
                              });
}

void Listener::Impl::OnAccepted(const std::error_code& error, tcp::socket socket) {
  if (error) {
    // Out of descriptors or memory: pause instead of spinning on a listening socket that
    // stays ready.
    run_->acceptRetry.expires_after(kAcceptRetry);
    run_->acceptRetry.async_wait([this](const std::error_code& waitError) {
      if (!waitError) AcceptNext();
    });
    return;
  }
  const asio::ip::address_v4 peer = run_->accepted.address().to_v4();
  if (run_->filter.AllowsV4(peer.to_uint())) {
    Admit(std::move(socket), peer);
  } else {
    run_->notAllowed.Count(peer.to_string());
  }
  AcceptNext();
}

void Listener::Impl::Admit(tcp::socket socket, asio::ip::address_v4 peer) {
  Conn* c = nullptr;
  ConnectionCaps::Admission admission = ConnectionCaps::Admission::kAdmitted;
  {
    std::lock_guard lock(mutex_);
    admission = run_->caps.Admit(peer.to_uint(), conns_.size());
    if (admission == ConnectionCaps::Admission::kAdmitted) {
      c = &conns_.emplace_back(std::move(socket), peer);
      c->self = std::prev(conns_.end());
    }
  }
  // The socket, refused, closes as it goes out of scope.
  if (c == nullptr) {
    TimedLogLimiter& over =
        admission == ConnectionCaps::Admission::kOverCap ? run_->overCap : run_->overClientCap;
    return over.Count(peer.to_string());
  }
  // A socket that cannot be made non-blocking would stop this thread in its read: it is dropped.
  std::error_code error;
  c->socket.non_blocking(true, error);
  // The request is often there already: then one worker makes the handler and serves it.
  // One over its client's bound of waiting requests is reset here and then, without a worker:
  // a client that connects again at once after each reset makes thousands of them a second,
  // and were each to go through a worker, the one worker left free would be busy with them while
  // another desk's request waited behind them.
  if (const ReadResult first = error ? ReadResult::Failed : ReadAvailable(*c);
      first != ReadResult::Pending) {
    bool overQueue = false;
    {
      std::lock_guard lock(mutex_);
      c->requestDone = true;
      c->requestWhole = first == ReadResult::Whole;
      c->arrival = run_->arrivals++;
      c->arrived = std::chrono::system_clock::now();
      overQueue = c->requestWhole && run_->ready.Full(peer.to_uint());
    }
    if (!overQueue) return QueueForHandler(*c, true);
    run_->overQueue.Count(peer.to_string());
    return Close(*c, Ending::Reset);
  }
  QueueForHandler(*c, false);
  if (run_->options.requestTimeout.count() > 0) {
    c->waiting = run_->waiting.Add(c, Clock::now() + run_->options.requestTimeout);
    if (!run_->timeoutArmed) ArmTimeout();
  }
  WaitReadable(*c);
}

// Reads what has arrived, as long as the request is neither whole nor failed. The socket is
// watched for edges, so a read stops only once nothing more is there.
Listener::Impl::ReadResult Listener::Impl::ReadAvailable(Conn& c) {
  for (;;) {
    std::error_code error;
    const std::size_t got = c.socket.read_some(asio::buffer(run_->piece), error);
    if (error == asio::error::would_block || error == asio::error::try_again)
      return ReadResult::Pending;
    if (error) return ReadResult::Failed;
    switch (c.framer.Add({run_->piece.data(), got})) {
      case RequestFramer::State::Whole:
        return ReadResult::Whole;
      case RequestFramer::State::TooLong:
        return ReadResult::Failed;
      case RequestFramer::State::NeedMore:
        break;
    }
  }
}

void Listener::Impl::WaitReadable(Conn& c) {
  c.socket.async_wait(tcp::socket::wait_read, [this, &c](const std::error_code& error) {
    if (c.timedOut) {
      run_->timedOut.Count(c.peer.to_string());
      return FinishReading(c, false);
    }
    if (error) return FinishReading(c, false);
    const ReadResult result = ReadAvailable(c);
    if (result == ReadResult::Pending) return WaitReadable(c);
    FinishReading(c, result == ReadResult::Whole);
  });
}

void Listener::Impl::FinishReading(Conn& c, bool whole) {
  if (c.waiting) {
    run_->waiting.Remove(*c.waiting);
    c.waiting.reset();
  }
  Next next = Next::Wait;
  {
    std::lock_guard lock(mutex_);
    c.requestDone = true;
    c.requestWhole = whole;
    c.arrival = run_->arrivals++;
    c.arrived = std::chrono::system_clock::now();
    next = Settle(c);
  }
  Carry(next, c, false);
}

// One worker makes the handlers of all connections waiting for one, so that a burst of
// connections costs one thread, not one each; a connection whose request is whole already gets
// a worker of its own, which does the same and serves. Either way the connection waits in
// needHandler_, where Stop finds it when every worker is busy.
void Listener::Impl::QueueForHandler(Conn& c, bool ownWorker) {
  bool post = false;
  {
    std::lock_guard lock(mutex_);
    needHandler_.push_back(&c);
    post = ownWorker || !std::exchange(makerPosted_, true);
  }
  if (!post) return;
  if (run_->pool.Post([this] { MakeHandlers(); })) return;
  // No worker at all: these connections get no handler and are closed once read.
  std::deque<Conn*> orphans;
  {
    std::lock_guard lock(mutex_);
    orphans.swap(needHandler_);
    makerPosted_ = false;
  }
  for (Conn* orphan : orphans) SetHandler(*orphan, nullptr, false);
}

// Makes the handlers of every connection waiting for one before serving any request: with every
// worker busy, the requests of all clients are then ready when the next worker frees up, so
// that it can take the clients in turn rather than the one that sent most first. The handler
// this task was posted for may have been made by another worker meanwhile: that one then also
// serves its request. Nothing to do when Stop has closed them all.
void Listener::Impl::MakeHandlers() {
  for (;;) {
    Conn* c = nullptr;
    bool last = false;
    {
      std::lock_guard lock(mutex_);
      if (needHandler_.empty()) {
        makerPosted_ = false;
        return;
      }
      c = needHandler_.front();
      needHandler_.pop_front();
      // Before the last handler is made, new connections get a maker of their own: this one
      // may go on to serve the last request itself.
      last = needHandler_.empty();
      if (last) makerPosted_ = false;
    }
    SetHandler(*c, MakeHandler(*c), last);
    if (last) return;
  }
}

// Their requests, when whole, are each served by a task of their own.
void Listener::Impl::MakeWaitingHandlers() {
  for (;;) {
    Conn* c = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (needHandler_.empty()) return;
      c = needHandler_.front();
      needHandler_.pop_front();
    }
    SetHandler(*c, MakeHandler(*c), false);
  }
}

std::unique_ptr<MessageHandler> Listener::Impl::MakeHandler(const Conn& c) {
  std::string reason;
  try {
    return factory_();
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = kUnknownError;
  }
  // Per connection, before any request: counted, so that a client connecting in a loop makes one
  // line a second.
  CountOnNetworkThread(&Run::noHandler, NoHandlerLine(c.peer.to_string(), reason));
  return nullptr;
}

void Listener::Impl::SetHandler(Conn& c, std::unique_ptr<MessageHandler> handler, bool serveHere) {
  Next next = Next::Wait;
  {
    std::lock_guard lock(mutex_);
    c.handler = std::move(handler);
    c.handlerReady = true;
    next = Settle(c);
  }
  Carry(next, c, serveHere);
}

Listener::Impl::Next Listener::Impl::Settle(Conn& c) {
  if (!c.requestDone || !c.handlerReady) return Next::Wait;
  if (c.requestWhole && c.handler != nullptr && !stopping_) {
    if (!run_->ready.Push(c.peer.to_uint(), c.arrival, &c)) return Next::Refuse;
    c.stage = Stage::Handling;
    return Next::Serve;
  }
  return Next::Close;
}

// A connection ready to be served may not be the one served next: with every worker busy,
// the clients are served in turn. One over its client's bound of waiting requests is reset and
// counted.
void Listener::Impl::Carry(Next next, Conn& c, bool serveHere) {
  switch (next) {
    case Next::Wait:
      return;
    case Next::Close:
      return Close(c);
    case Next::Refuse:
      CountOnNetworkThread(&Run::overQueue, c.peer.to_string());
      return Close(c, Ending::Reset);
    case Next::Serve:
      if (serveHere) return ServeNext();
      if (!run_->pool.Post([this] { ServeNext(); })) ServeNext(false);
      return;
  }
}

// Serves, or with `serve` false closes, the connection whose turn it is of those ready. The
// handlers of connections accepted meanwhile are made first: a client whose connection came
// while every worker was busy takes his turn at once rather than after one more request. A
// client at his bound of workers (WorkerShare) is passed over; when every client waiting is, the
// task is parked, and the worker that ends such a request serves the next one in its place, here,
// in a loop rather than a call deeper for each.
void Listener::Impl::ServeNext(bool serve) {
  if (serve) MakeWaitingHandlers();
  for (;;) {
    Conn* c = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (run_->ready.Empty()) return;  // closed by Stop
      if (!serve) {
        c = run_->ready.Pop();
      } else {
        const Clock::time_point now = Clock::now();
        const std::optional<Conn*> next = run_->ready.PopFirst(
            [&](std::uint32_t client) { return run_->workerShare.AtBound(client, now); });
        if (!next) {
          ++parked_;
          return;
        }
        c = *next;
        c->inService = true;
        run_->workerShare.Take(c->peer.to_uint(), now);
      }
    }
    if (!serve) return Close(*c);
    Serve(*c);
    std::lock_guard lock(mutex_);
    if (parked_ == 0 || run_->ready.Empty()) return;
    --parked_;
  }
}

void Listener::Impl::Serve(Conn& c) {
  // A request whose handling had not begun when the stop came is dropped with its connection.
  if (stopping_) return Close(c);
  // Nobody would hear of what the device did for a client that reset its connection while its
  // request waited (a room card encoded that no front desk knows of). One that only shut down its
  // sending side still waits for the reply; one that closed it is found out by the reply's write
  // only, since until something is sent the two look alike.
  if (PeerReset(c.socket.native_handle())) {
    CountOnNetworkThread(&Run::goneBeforeServed, c.peer.to_string());
    return Close(c);
  }
  RequestContext context;
  context.client = c.peer.to_string();
  // What the desks share (a device, the record store) takes its callers in turn by this key.
  context.clientKey = c.peer.to_uint();
  context.arrival = c.arrived;
  SocketConnection connection(c.socket, run_->options.requestTimeout, [this, &context] {
    Log(ReplyTimedOutLine(context.client, run_->options.requestTimeout));
  });
  try {
    c.handler->HandleMessage(connection, context, DecodeRequest(c.framer.Request()));
  } catch (const std::exception& e) {
    // A failure ends this connection only, without a reply unless one was already sent. Each
    // request has its own lines in the log already, so this one needs no tally.
    Log(FailedRequestLine(context.client, e.what()));
  } catch (...) {
    Log(FailedRequestLine(context.client, kUnknownError));
  }
  Close(c, connection.GaveUp() ? Ending::Reset : Ending::AfterReply);
}

// A connection that may have had a reply ends with the orderly end of the stream after it; one
// that never had one is only closed, a system call less (it counts when thousands go at once).
// One whose reply was given up is reset, so that the rest of the reply is dropped rather than
// kept for a client that does not read.
void Listener::Impl::Close(Conn& c, Ending ending) {
  c.handler.reset();
  {
    std::lock_guard lock(mutex_);
    c.stage = Stage::Closing;
    if (c.inService) run_->workerShare.End(c.peer.to_uint());
    // Before the client sees the end of its reply, so that it may connect again at once.
    run_->caps.Leave(c.peer.to_uint());
  }
  std::error_code ignored;
  if (ending == Ending::AfterReply) c.socket.shutdown(tcp::socket::shutdown_both, ignored);
  if (ending == Ending::Reset) c.socket.set_option(asio::socket_base::linger(true, 0), ignored);
  c.socket.close(ignored);
  std::list<Conn> gone;  // released outside the lock
  std::lock_guard lock(mutex_);
  gone.splice(gone.end(), conns_, c.self);
  if (conns_.empty()) closed_.notify_all();
}

// Only while a connection waits under the time limit.
void Listener::Impl::ArmTimeout() {
  run_->timeoutArmed = true;
  run_->timeoutTimer.expires_at(*run_->waiting.Next());
  run_->timeoutTimer.async_wait([this](const std::error_code& error) {
    run_->timeoutArmed = false;
    if (!error) OnTimeout();
  });
}

void Listener::Impl::OnTimeout() {
  for (Conn* c : run_->waiting.TakeDue(Clock::now())) {
    c->waiting.reset();
    c->timedOut = true;
    std::error_code ignored;
    c->socket.cancel(ignored);  // its wait ends, and the connection with it
  }
  if (run_->waiting.Next()) ArmTimeout();
}

void Listener::Impl::Log(const std::string& line) {
  if (!run_ || !run_->options.log) return;
  try {
    run_->options.log(line);
  } catch (...) {
    // The log never stops the listener.
  }
}

bool Listener::Impl::WaitForConnections() {
  const auto deadline = Clock::now() + stopTimes_.limit;
  std::unique_lock lock(mutex_);
  while (!conns_.empty()) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const Clock::duration left = deadline - now;
    closed_.wait_for(lock, std::min<Clock::duration>(stopTimes_.poll, left));
  }
  return true;
}

Listener::StopResult Listener::Impl::Stop(
    const std::function<void(const std::string&)>& onTimeout) {
  if (!Active()) return StopResult::Stopped;
  // The context wakes its thread through a channel made with it, so stopping needs no new
  // descriptor and works when none is left. Pending waits are dropped with the context.
  run_->io.stop();
  run_->networkThread.join();
  std::error_code ignored;
  run_->acceptor.close(ignored);
  for (TimedLogLimiter* tally : run_->Tallies()) tally->Flush();
  stopping_ = true;
  // The network thread is gone, so the connections still reading are this thread's now: each
  // is closed here, or by the worker making its handler. One being served is shut down, which
  // wakes a handler blocked in its reply; a handler inside a device call finds out when it next
  // touches the socket.
  // Requests waiting for a worker, and connections waiting for their handler, are dropped now
  // rather than when a worker frees up, which may take as long as a device call.
  std::vector<Conn*> reading;
  {
    std::lock_guard lock(mutex_);
    for (Conn& c : conns_) {
      if (c.stage == Stage::Handling) c.socket.shutdown(tcp::socket::shutdown_both, ignored);
      if (c.stage != Stage::Reading || c.requestDone) continue;
      c.requestDone = true;
      if (Settle(c) == Next::Close) reading.push_back(&c);
    }
    for (Conn* c : run_->ready.TakeAll()) reading.push_back(c);
    parked_ = 0;
    reading.insert(reading.end(), needHandler_.begin(), needHandler_.end());
    needHandler_.clear();
  }
  for (Conn* c : reading) Close(*c);

  StopResult result = StopResult::Stopped;
  std::exception_ptr reportFailure;
  if (!WaitForConnections()) {
    result = StopResult::TimedOut;
    try {
      if (onTimeout) onTimeout(Gbk("停止监听时，等待正在处理的请求结束超时"));
    } catch (...) {
      reportFailure = std::current_exception();
    }
  }
  // The handlers may still use the shared objects until they return, so waiting goes on past
  // the limit.
  {
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [this] { return conns_.empty(); });
  }
  run_->pool.Join();
  run_.reset();
  stopping_ = false;
  if (reportFailure) std::rethrow_exception(reportFailure);
  return result;
}

Listener::Listener(HandlerFactory factory) : Listener(std::move(factory), StopTimes{}) {}

Listener::Listener(HandlerFactory factory, StopTimes stopTimes)
    : impl_(std::make_unique<Impl>(std::move(factory), stopTimes)) {}

Listener::~Listener() {
  try {
    impl_->Stop({});
  } catch (...) {
  }
}

void Listener::Start(std::uint16_t port, ListenerOptions options) {
  impl_->Start(port, std::move(options));
}
std::uint16_t Listener::Port() const { return impl_->Port(); }
bool Listener::Active() const { return impl_->Active(); }
std::size_t Listener::OpenConnections() const { return impl_->OpenConnections(); }
bool Listener::Post(std::function<void()> task) { return impl_->Post(std::move(task)); }

Listener::StopResult Listener::Stop(const std::function<void(const std::string&)>& onTimeout) {
  return impl_->Stop(onTimeout);
}

}  // namespace vireo
