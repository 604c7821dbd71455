#include "host/Listener.h"

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "text/Text.h"

namespace vireo {
namespace {

using asio::ip::tcp;

constexpr std::size_t kReadPiece = 32768;
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr const char* kTimeoutMessage = "Timed out waiting for the connection threads to end";

class SocketConnection final : public Connection {
 public:
  explicit SocketConnection(tcp::socket& socket) : socket_(socket) {}
  void Write(std::string_view bytes) override {
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()));
  }

 private:
  tcp::socket& socket_;
};

// The bytes before the first zero; none when the peer closed first, the request grew past
// the limit or the read failed.
std::optional<std::string> ReadRequest(tcp::socket& socket) {
  std::string request;
  std::array<char, kReadPiece> piece;
  for (;;) {
    std::error_code error;
    const std::size_t got = socket.read_some(asio::buffer(piece), error);
    if (error) return std::nullopt;
    const auto* zero = static_cast<const char*>(std::memchr(piece.data(), 0, got));
    if (zero != nullptr) {
      const auto before = static_cast<std::size_t>(zero - piece.data());
      if (request.size() + before > Listener::kMaxRequestBytes) return std::nullopt;
      request.append(piece.data(), before);
      return request;
    }
    request.append(piece.data(), got);
    if (request.size() > Listener::kMaxRequestBytes) return std::nullopt;
  }
}

}  // namespace

class Listener::Impl {
 public:
  Impl(HandlerFactory factory, StopTimes stopTimes)
      : factory_(std::move(factory)), stopTimes_(stopTimes) {}

  void Start(std::uint16_t port);
  StopResult Stop(const std::function<void(const std::string&)>& onTimeout);

  std::uint16_t Port() const { return port_; }
  bool Active() const { return acceptor_ != nullptr; }

 private:
  // A worker owns its socket while it runs; the registry entry outlives the thread so that
  // Stop can shut the socket down. Only the worker closes it, after leaving Running under
  // the registry mutex, so a shutdown from Stop never reaches a descriptor number that has
  // been reused.
  enum class State { Running, Closing, Done };
  struct Worker {
    explicit Worker(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::thread thread;
    State state = State::Running;
    bool seenDone = false;  // already Done at the previous reaping: its thread has had time to exit
  };

  void AcceptLoop();
  void AcceptNext();
  void OnAccepted(const std::error_code& error, tcp::socket socket);
  void Register(tcp::socket socket);
  void Serve(Worker& worker);
  void Finish(Worker& worker);
  void ReapFinished();
  bool WaitForWorkers();
  void JoinAll();

  HandlerFactory factory_;
  StopTimes stopTimes_;
  std::uint16_t port_ = 0;

  // Accepted sockets live here, a context nobody runs: their blocking reads and writes need
  // none, and events on them then never wake the accept thread. It outlives every socket.
  asio::io_context connectionIo_;
  // Present only while active; the accept thread runs the context and alone uses the timer.
  std::unique_ptr<asio::io_context> io_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  std::optional<asio::steady_timer> acceptRetry_;
  std::thread acceptThread_;

  std::mutex mutex_;
  std::condition_variable workerFinished_;
  std::list<Worker> workers_;
};

void Listener::Impl::Start(std::uint16_t port) {
  if (Active()) throw ListenerError("the listener is already active");
  auto io = std::make_unique<asio::io_context>();
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  try {
    // A socket, even one never opened, sets up the context's reactor now, while a failure can
    // still be reported, rather than at the first connection.
    const tcp::socket setUp(connectionIo_);
    const tcp::endpoint endpoint(tcp::v4(), port);
    acceptor->open(endpoint.protocol());
#ifndef _WIN32
    // Lets a restart bind while old connections linger in TIME_WAIT; on Windows the same
    // option would let a second process take the port, so it is left off there.
    acceptor->set_option(tcp::acceptor::reuse_address(true));
#endif
    acceptor->bind(endpoint);
    acceptor->listen(kBacklog);
    port_ = acceptor->local_endpoint().port();
  } catch (const std::system_error& e) {
    throw ListenerError(GbkFromSystem(e.what()));
  }
  io_ = std::move(io);
  acceptor_ = std::move(acceptor);
  try {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  } catch (const std::system_error& e) {
    acceptor_.reset();
    io_.reset();
    port_ = 0;
    throw ListenerError(GbkFromSystem(e.what()));
  }
}

// The accept thread: runs the accept handlers until Stop stops the context.
void Listener::Impl::AcceptLoop() {
  acceptRetry_.emplace(*io_);
  AcceptNext();
  io_->run();
  acceptRetry_.reset();
}

void Listener::Impl::AcceptNext() {
  acceptor_->async_accept(connectionIo_, [this](const std::error_code& error, tcp::socket socket) {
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
  // Joining the finished threads first lets the new one reuse a stack they give back.
  ReapFinished();
  try {
    Register(std::move(socket));
  } catch (...) {
    // No thread for this connection: it is closed unanswered and the listener goes on.
  }
  AcceptNext();
}

// Only the accept thread adds and removes entries, and Stop looks at them only once that
// thread has ended, so the new entry stays put while its thread is made outside the lock
// (making a thread is slow, and finishing workers need the lock).
void Listener::Impl::Register(tcp::socket socket) {
  std::list<Worker>::iterator worker;
  {
    std::lock_guard lock(mutex_);
    worker = workers_.emplace(workers_.end(), std::move(socket));
  }
  std::thread thread;
  try {
    thread = std::thread([this, worker] { Serve(*worker); });
  } catch (...) {
    std::lock_guard lock(mutex_);
    workers_.erase(worker);
    throw;
  }
  std::lock_guard lock(mutex_);
  worker->thread = std::move(thread);
}

void Listener::Impl::Serve(Worker& worker) {
  std::unique_ptr<MessageHandler> handler;
  try {
    handler = factory_();
    const std::optional<std::string> request = ReadRequest(worker.socket);
    if (request && handler) {
      SocketConnection connection(worker.socket);
      handler->HandleMessage(connection, DecodeRequest(*request));
    }
  } catch (...) {
    // A failure ends this connection only, without a reply unless one was already sent.
  }
  handler.reset();
  Finish(worker);
}

void Listener::Impl::Finish(Worker& worker) {
  std::error_code ignored;
  worker.socket.shutdown(tcp::socket::shutdown_both, ignored);
  {
    std::lock_guard lock(mutex_);
    worker.state = State::Closing;
  }
  worker.socket.close(ignored);
  std::lock_guard lock(mutex_);
  worker.state = State::Done;
  workerFinished_.notify_all();
}

// Joins only workers already found done one accept earlier: a thread that has only just
// finished is still exiting, and waiting for it would hold up the next accept.
void Listener::Impl::ReapFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->state == State::Done && it->seenDone) {
        finished.push_back(std::move(it->thread));
        it = workers_.erase(it);
      } else {
        it->seenDone = it->state == State::Done;
        ++it;
      }
    }
  }
  for (std::thread& thread : finished) thread.join();
}

bool Listener::Impl::WaitForWorkers() {
  const auto allDone = [this] {
    return std::all_of(workers_.begin(), workers_.end(),
                       [](const Worker& w) { return w.state == State::Done; });
  };
  const auto deadline = std::chrono::steady_clock::now() + stopTimes_.limit;
  std::unique_lock lock(mutex_);
  while (!allDone()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const std::chrono::steady_clock::duration left = deadline - now;
    workerFinished_.wait_for(lock,
                             std::min<std::chrono::steady_clock::duration>(stopTimes_.poll, left));
  }
  return true;
}

void Listener::Impl::JoinAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (Worker& worker : workers_) threads.push_back(std::move(worker.thread));
  }
  for (std::thread& thread : threads) thread.join();
  std::lock_guard lock(mutex_);
  workers_.clear();
}

Listener::StopResult Listener::Impl::Stop(
    const std::function<void(const std::string&)>& onTimeout) {
  if (!Active()) return StopResult::Stopped;
  // The context wakes its thread through a channel made with it, so stopping needs no new
  // descriptor and works when none is left. A pending accept is dropped with the context.
  io_->stop();
  acceptThread_.join();
  std::error_code ignored;
  acceptor_->close(ignored);
  {
    // Wakes every worker blocked in its read; a worker inside its handler finds out when it
    // next touches the socket.
    std::lock_guard lock(mutex_);
    for (Worker& worker : workers_) {
      if (worker.state == State::Running)
        worker.socket.shutdown(tcp::socket::shutdown_both, ignored);
    }
  }
  StopResult result = StopResult::Stopped;
  std::exception_ptr reportFailure;
  if (!WaitForWorkers()) {
    result = StopResult::TimedOut;
    try {
      if (onTimeout) onTimeout(kTimeoutMessage);
    } catch (...) {
      reportFailure = std::current_exception();
    }
  }
  // The handlers may still use the shared objects until their threads end, so waiting goes
  // on past the limit.
  JoinAll();
  acceptor_.reset();
  io_.reset();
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

void Listener::Start(std::uint16_t port) { impl_->Start(port); }
std::uint16_t Listener::Port() const { return impl_->Port(); }
bool Listener::Active() const { return impl_->Active(); }

Listener::StopResult Listener::Stop(const std::function<void(const std::string&)>& onTimeout) {
  return impl_->Stop(onTimeout);
}

}  // namespace vireo
