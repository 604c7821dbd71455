// The connection's stages from acceptance to close: the network thread's accepting, reading and
// time limits, the workers' making of handlers and serving in turn, and Stop. The rules these
// apply (who may connect, the caps, the log lines' rate, the workers one desk may hold, the
// reply's write) are units of their own beside it. This file stays one piece past the usual length
// on purpose: a connection's stage changes under the one lock from three sides (the network thread,
// the workers, Stop), and each change is right only together with the others (a socket shut down by
// Stop must not be closed by a worker at the same moment, nor a connection closed before both its
// reading and its handler are done). Split by thread, each half would hide the other's half of
// those agreements.

#include "host/Listener.h"

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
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

#include "host/ClientTurnLock.h"
#include "host/FairQueue.h"
#include "host/LogLimiter.h"
#include "host/RequestFramer.h"
#include "host/SocketConnection.h"
#include "host/WorkerPool.h"
#include "host/WorkerShare.h"
#include "platform/Platform.h"
#include "text/Text.h"

namespace vireo {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadPiece = 32768;
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr const char* kUnknownError = "unknown error";

// The line of a request whose handler ended in an error, with the error's own text.
std::string FailedRequestLine(const std::string& peer, const std::string& reason) {
  return Gbk("客户端 ") + peer + Gbk(" 的请求处理出错：") + reason + Gbk("；连接已关闭");
}

}  // namespace

class Listener::Impl {
 public:
  Impl(HandlerFactory factory, StopTimes stopTimes)
      : factory_(std::move(factory)),
        stopTimes_(stopTimes),
        overCap_(*this,
                 [this](const std::string&, std::size_t count) {
                   return Gbk("同时打开的连接已达上限 ") + std::to_string(options_.maxConnections) +
                          Gbk(" 个，自上条记录以来拒绝了 ") + std::to_string(count) +
                          Gbk(" 个新连接");
                 }),
        overClientCap_(*this,
                       [this](const std::string& peer, std::size_t count) {
                         return Gbk("客户端 ") + peer + Gbk(" 同时打开的连接已达上限 ") +
                                std::to_string(options_.maxConnectionsPerClient) +
                                Gbk(" 个（MaxConnectionsPerClient），新连接已关闭") +
                                CountSuffix(count);
                       }),
        notAllowed_(*this,
                    [this](const std::string& peer, std::size_t count) {
                      return filter_->RefusalLine(peer) + CountSuffix(count);
                    }),
        timedOut_(*this,
                  [this](const std::string& peer, std::size_t count) {
                    return Gbk("客户端 ") + peer + Gbk(" 在 ") +
                           std::to_string(options_.requestTimeout.count()) +
                           Gbk(" 秒内没有发来完整的请求，连接已关闭") + CountSuffix(count);
                  }),
        overQueue_(*this,
                   [this](const std::string& peer, std::size_t count) {
                     return Gbk("客户端 ") + peer + Gbk(" 等待处理的请求已达上限 ") +
                            std::to_string(options_.maxQueuedPerClient) +
                            Gbk(" 个（MaxQueuedPerClient），新请求的连接已重置") +
                            CountSuffix(count);
                   }),
        goneBeforeServed_(*this,
                          [](const std::string& peer, std::size_t count) {
                            return Gbk("客户端 ") + peer +
                                   Gbk(" 在请求处理之前已断开连接，请求已丢弃，没有操作设备") +
                                   CountSuffix(count);
                          }),
        noHandler_(*this, [](const std::string& line, std::size_t count) {
          return line + CountSuffix(count);
        }) {}

  void Start(std::uint16_t port, ListenerOptions options);
  StopResult Stop(const std::function<void(const std::string&)>& onTimeout);

  std::uint16_t Port() const { return port_; }
  bool Active() const { return acceptor_ != nullptr; }
  bool Post(std::function<void()> task) {
    if (!Active()) return false;
    asio::post(*io_, std::move(task));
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
    bool inService = false;     // taken by a worker to be served: counted in workerShare_

    // Network thread only.
    Clock::time_point deadline;
    std::list<Conn*>::iterator waitingPos;
    bool waiting = false;  // in waiting_, the connections a time limit applies to
    bool timedOut = false;
  };
  enum class ReadResult { Pending, Whole, Failed };

  // A kind of log line that a flood must not multiply, at most one a second with the count, on a
  // timer of the network thread (Stop's thread once it has ended).
  struct Tally {
    Tally(Impl& impl, LogLimiter::MakeLine line)
        : limiter(std::move(line),
                  {[&impl](const std::string& text) { impl.Log(text); }, Clock::now,
                   [this](Clock::time_point at, std::function<void()> due) {
                     timer->expires_at(at);
                     timer->async_wait([due = std::move(due)](const std::error_code& error) {
                       if (!error) due();
                     });
                   }}) {}
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    LogLimiter limiter;
    std::optional<asio::steady_timer> timer;  // while active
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
  std::uint16_t port_ = 0;

  // Set by Start, read until Stop.
  ListenerOptions options_;
  std::optional<ClientFilter> filter_;

  // Present only while active. The network thread runs the context; the acceptor, the timers,
  // the read buffer and the fields after them belong to it (to Stop once it has ended).
  std::unique_ptr<asio::io_context> io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> acceptRetry_;
  std::optional<asio::steady_timer> timeoutTimer_;
  std::unique_ptr<WorkerPool> pool_;
  std::thread networkThread_;
  tcp::endpoint peer_;
  std::array<char, kReadPiece> piece_;
  std::list<Conn*> waiting_;  // reading under a time limit, in order of their deadlines
  bool timeoutArmed_ = false;
  Tally overCap_;        // over MaxConnections
  Tally overClientCap_;  // over MaxConnectionsPerClient
  Tally notAllowed_;     // refused by AllowedClients
  Tally timedOut_;       // no whole request within the time limit
  Tally overQueue_;      // over MaxQueuedPerClient
  Tally goneBeforeServed_;  // reset by its client while the request waited
  Tally noHandler_;         // the factory failed; the detail is the whole line

  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable closed_;
  std::list<Conn> conns_;          // every connection let in and not yet closed
  std::deque<Conn*> needHandler_;  // waiting for the factory, in order of acceptance
  bool makerPosted_ = false;       // a worker is making the handlers of needHandler_
  ConnectionCaps caps_;            // MaxConnections(PerClient), open connections by address
  std::uint64_t arrivals_ = 0;
  // Ready to be served, the clients in turn, each client's by arrival; each entry has one
  // ServeNext coming for it, which serves whichever is next.
  FairQueue<Conn*> ready_;
  // Requests being served, by client, and the workers one client may hold while another is
  // about.
  WorkerShare workerShare_;
  // ServeNext tasks that found only requests of clients at their bound of workers: each is
  // taken up again by the worker that ends one of those clients' requests.
  std::size_t parked_ = 0;

  std::array<Tally*, 7> Tallies() {
    return {&overCap_,   &overClientCap_,    &notAllowed_, &timedOut_,
            &overQueue_, &goneBeforeServed_, &noHandler_};
  }
};

void Listener::Impl::Start(std::uint16_t port, ListenerOptions options) {
  if (Active()) throw ListenerError(Gbk("监听已在运行，不能再次启动"));
  const asio::ip::address_v4 address(ParseListenAddress(options.listenAddress));
  ClientFilter filter(options.allowedClients, options.protectedModeWording);
  auto io = std::make_unique<asio::io_context>();
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  try {
    const tcp::endpoint endpoint(address, port);
    acceptor->open(endpoint.protocol());
#ifndef _WIN32
    // Lets a restart bind while old connections linger in TIME_WAIT; on Windows the same
    // option would let a second process take the port, so it is left off there.
    acceptor->set_option(tcp::acceptor::reuse_address(true));
#endif
    acceptor->bind(endpoint);
    // Before the port takes connections, so that the line comes before any of a request.
    if (!options.startLine.empty() && options.log) {
      try {
        options.log(options.startLine);
      } catch (...) {
        // The log never stops the listener.
      }
    }
    acceptor->listen(kBacklog);
    port_ = acceptor->local_endpoint().port();
  } catch (const std::system_error& e) {
    throw PortUnavailableError(GbkFromSystem(e.what()), port);
  }
  options_ = std::move(options);
  filter_ = std::move(filter);
  caps_ = ConnectionCaps(options_.maxConnections, options_.maxConnectionsPerClient);
  ready_ = FairQueue<Conn*>(options_.maxQueuedPerClient);
  workerShare_ = WorkerShare(options_.maxWorkers);
  pool_ = std::make_unique<WorkerPool>(options_.workerIdleLimit, options_.maxWorkers);
  acceptRetry_.emplace(*io);
  timeoutTimer_.emplace(*io);
  for (Tally* tally : Tallies()) tally->timer.emplace(*io);
  io_ = std::move(io);
  acceptor_ = std::move(acceptor);
  AcceptNext();
  try {
    networkThread_ = std::thread([this] { io_->run(); });
  } catch (const std::system_error& e) {
    acceptRetry_.reset();
    timeoutTimer_.reset();
    for (Tally* tally : Tallies()) tally->timer.reset();
    acceptor_.reset();
    io_.reset();
    pool_.reset();
    port_ = 0;
    throw ListenerError(GbkFromSystem(e.what()));
  }
}

void Listener::Impl::AcceptNext() {
  acceptor_->async_accept(peer_, [this](const std::error_code& error, tcp::socket socket) {
    OnAccepted(error, std::move(socket));
  });
}

void Listener::Impl::OnAccepted(const std::error_code& error, tcp::socket socket) {
  if (error) {
    // Out of descriptors or memory: pause instead of spinning on a listening socket that
    // stays ready.
    acceptRetry_->expires_after(kAcceptRetry);
    acceptRetry_->async_wait([this](const std::error_code& waitError) {
      if (!waitError) AcceptNext();
    });
    return;
  }
  const asio::ip::address_v4 peer = peer_.address().to_v4();
  if (filter_->AllowsV4(peer.to_uint())) {
    Admit(std::move(socket), peer);
  } else {
    notAllowed_.limiter.Count(peer.to_string());
  }
  AcceptNext();
}

void Listener::Impl::Admit(tcp::socket socket, asio::ip::address_v4 peer) {
  Conn* c = nullptr;
  ConnectionCaps::Admission admission = ConnectionCaps::Admission::kAdmitted;
  {
    std::lock_guard lock(mutex_);
    admission = caps_.Admit(peer.to_uint(), conns_.size());
    if (admission == ConnectionCaps::Admission::kAdmitted) {
      c = &conns_.emplace_back(std::move(socket), peer);
      c->self = std::prev(conns_.end());
    }
  }
  // The socket, refused, closes as it goes out of scope.
  if (c == nullptr) {
    Tally& over = admission == ConnectionCaps::Admission::kOverCap ? overCap_ : overClientCap_;
    return over.limiter.Count(peer.to_string());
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
      c->arrival = arrivals_++;
      overQueue = c->requestWhole && ready_.Full(peer.to_uint());
    }
    if (!overQueue) return QueueForHandler(*c, true);
    overQueue_.limiter.Count(peer.to_string());
    return Close(*c, Ending::Reset);
  }
  QueueForHandler(*c, false);
  if (options_.requestTimeout.count() > 0) {
    c->deadline = Clock::now() + options_.requestTimeout;
    c->waitingPos = waiting_.insert(waiting_.end(), c);
    c->waiting = true;
    if (!timeoutArmed_) ArmTimeout();
  }
  WaitReadable(*c);
}

// Reads what has arrived, as long as the request is neither whole nor failed. The socket is
// watched for edges, so a read stops only once nothing more is there.
Listener::Impl::ReadResult Listener::Impl::ReadAvailable(Conn& c) {
  for (;;) {
    std::error_code error;
    const std::size_t got = c.socket.read_some(asio::buffer(piece_), error);
    if (error == asio::error::would_block || error == asio::error::try_again)
      return ReadResult::Pending;
    if (error) return ReadResult::Failed;
    switch (c.framer.Add({piece_.data(), got})) {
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
      timedOut_.limiter.Count(c.peer.to_string());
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
    waiting_.erase(c.waitingPos);
    c.waiting = false;
  }
  Next next = Next::Wait;
  {
    std::lock_guard lock(mutex_);
    c.requestDone = true;
    c.requestWhole = whole;
    c.arrival = arrivals_++;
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
  if (pool_->Post([this] { MakeHandlers(); })) return;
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
// worker busy, the requests of all clients are then in ready_ when the next worker frees up, so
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
  // line a second, on the network thread, which owns the tallies.
  asio::post(*io_, [this, line = Gbk("无法为客户端 ") + c.peer.to_string() +
                                  Gbk(" 的连接建立请求处理程序：") + reason +
                                  Gbk("；连接已关闭，没有回复")] { noHandler_.limiter.Count(line); });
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
    if (!ready_.Push(c.peer.to_uint(), c.arrival, &c)) return Next::Refuse;
    c.stage = Stage::Handling;
    return Next::Serve;
  }
  return Next::Close;
}

// A connection ready to be served may not be the one served next: with every worker busy,
// the clients are served in turn. One over its client's bound of waiting requests is reset,
// and counted on the network thread, which owns the tallies.
void Listener::Impl::Carry(Next next, Conn& c, bool serveHere) {
  switch (next) {
    case Next::Wait:
      return;
    case Next::Close:
      return Close(c);
    case Next::Refuse:
      asio::post(*io_, [this, peer = c.peer.to_string()] { overQueue_.limiter.Count(peer); });
      return Close(c, Ending::Reset);
    case Next::Serve:
      if (serveHere) return ServeNext();
      if (!pool_->Post([this] { ServeNext(); })) ServeNext(false);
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
      if (ready_.Empty()) return;  // closed by Stop
      if (!serve) {
        c = ready_.Pop();
      } else {
        const Clock::time_point now = Clock::now();
        const std::optional<Conn*> next = ready_.PopFirst(
            [&](std::uint32_t client) { return workerShare_.AtBound(client, now); });
        if (!next) {
          ++parked_;
          return;
        }
        c = *next;
        c->inService = true;
        workerShare_.Take(c->peer.to_uint(), now);
      }
    }
    if (!serve) return Close(*c);
    Serve(*c);
    std::lock_guard lock(mutex_);
    if (parked_ == 0 || ready_.Empty()) return;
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
    asio::post(*io_, [this, peer = c.peer.to_string()] { goneBeforeServed_.limiter.Count(peer); });
    return Close(c);
  }
  SocketConnection connection(c.socket, c.peer, options_.requestTimeout, [this, &c] {
    Log(Gbk("客户端 ") + c.peer.to_string() + Gbk(" 在 ") +
        std::to_string(options_.requestTimeout.count()) + Gbk(" 秒内没有收下回复，连接已关闭"));
  });
  try {
    // A device shared by every desk takes its callers in turn by this key.
    const ClientKeyScope client(c.peer.to_uint());
    c.handler->HandleMessage(connection, DecodeRequest(c.framer.Request()));
  } catch (const std::exception& e) {
    // A failure ends this connection only, without a reply unless one was already sent. Each
    // request has its own lines in the log already, so this one needs no tally.
    Log(FailedRequestLine(c.peer.to_string(), e.what()));
  } catch (...) {
    Log(FailedRequestLine(c.peer.to_string(), kUnknownError));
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
    if (c.inService) workerShare_.End(c.peer.to_uint());
    // Before the client sees the end of its reply, so that it may connect again at once.
    caps_.Leave(c.peer.to_uint());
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

void Listener::Impl::ArmTimeout() {
  timeoutArmed_ = true;
  timeoutTimer_->expires_at(waiting_.front()->deadline);
  timeoutTimer_->async_wait([this](const std::error_code& error) {
    timeoutArmed_ = false;
    if (!error) OnTimeout();
  });
}

// Every deadline is the same time after acceptance, so the ones due are at the front.
void Listener::Impl::OnTimeout() {
  const Clock::time_point now = Clock::now();
  while (!waiting_.empty() && waiting_.front()->deadline <= now) {
    Conn& c = *waiting_.front();
    waiting_.pop_front();
    c.waiting = false;
    c.timedOut = true;
    std::error_code ignored;
    c.socket.cancel(ignored);  // its wait ends, and the connection with it
  }
  if (!waiting_.empty()) ArmTimeout();
}

void Listener::Impl::Log(const std::string& line) {
  if (!options_.log) return;
  try {
    options_.log(line);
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
  io_->stop();
  networkThread_.join();
  std::error_code ignored;
  acceptor_->close(ignored);
  for (Tally* tally : Tallies()) tally->limiter.Flush();
  waiting_.clear();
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
    for (Conn* c : ready_.TakeAll()) reading.push_back(c);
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
  pool_->Join();
  pool_.reset();
  acceptRetry_.reset();
  timeoutTimer_.reset();
  for (Tally* tally : Tallies()) {
    tally->timer.reset();
    tally->limiter.Reset();
  }
  acceptor_.reset();
  io_.reset();
  timeoutArmed_ = false;
  arrivals_ = 0;
  stopping_ = false;
  port_ = 0;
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
