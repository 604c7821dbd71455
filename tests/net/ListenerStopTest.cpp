// The listener's stop when the process has no descriptor left or thousands of connections
// open, each case in a child process of its own.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TcpClient.h"
#include "Waiting.h"
#include "ZeroByte.h"
#include "net/Listener.h"
#include "platform/Platform.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;

// Holds every descriptor the process may still open, until it goes.
class DescriptorHog {
 public:
  DescriptorHog() = default;
  ~DescriptorHog() { Release(); }
  DescriptorHog(const DescriptorHog&) = delete;
  DescriptorHog& operator=(const DescriptorHog&) = delete;

  // Lowers the limit first so that filling the table takes few calls whatever the system allows.
  bool UseUp() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) held_.push_back(fd);
    return errno == EMFILE;
  }
  void Release() {
    for (const int fd : held_) close(fd);
    held_.clear();
  }

 private:
  std::vector<int> held_;
};

bool ConnectToLoopback(int socketFd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// What a child process ends with; the parent reads it from the exit code.
enum ChildExit : int {
  kChildStopped = 0,
  kChildSetupFailed = 10,
  kChildNotServed = 11,
  kChildTimedOut = 12,
  kChildThrew = 13,
  kChildLeftOpen = 14,
  kChildSkipped = 15,
};

struct StarvedStop {
  const char* name;
  int idleClients;  // what uses descriptors up in practice
  bool lateClient;  // connects once none is left, and waits in the backlog while accepting fails
  bool giveBack;    // descriptors come back before the stop, and the late client must be served
};

int StopStarved(const StarvedStop& c, bool useUp) {
  std::atomic<int> served{0};
  Listener listener([&served] {
    ++served;
    return std::unique_ptr<MessageHandler>();
  });
  listener.Start(0);
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < c.idleClients; ++i) {
    idle.push_back(std::make_unique<TcpClient>(listener.Port()));
    idle.back()->Send("<never-ending");
  }
  if (!WaitUntil([&] { return served == c.idleClients; })) return kChildNotServed;
  // Made while a descriptor is still free: connecting needs none.
  const int late = socket(AF_INET, SOCK_STREAM, 0);
  if (late < 0) return kChildSetupFailed;
  DescriptorHog hog;
  if (useUp && !hog.UseUp()) return kChildSetupFailed;
  if (c.lateClient) {
    if (!ConnectToLoopback(late, listener.Port())) return kChildSetupFailed;
    std::this_thread::sleep_for(300ms);  // gives the accept time to fail, more than once
  }
  if (c.giveBack) {
    hog.Release();
    if (!WaitUntil([&] { return served == c.idleClients + 1; })) return kChildNotServed;
  }
  const Listener::StopResult result = listener.Stop();
  hog.Release();
  close(late);
  return result == Listener::StopResult::Stopped ? kChildStopped : kChildTimedOut;
}

// The undefined-behaviour sanitizer checks the type behind a virtual call the first time it
// meets that type, by writing to a pipe, which fails when no descriptor is left. The same steps
// once with descriptors to spare, and a timer like the accept's retry, show it every type first.
int RehearseThenStopStarved(const StarvedStop& c) {
  if (const int rehearsal = StopStarved(c, false); rehearsal != kChildStopped) return rehearsal;
  asio::io_context io;
  asio::steady_timer timer(io, 1ms);
  timer.async_wait([](const std::error_code&) {});
  io.run();
  return StopStarved(c, true);
}

// Runs `body` in a child process and gives its exit code. The parent kills a child that has not
// ended well after any of its own waits would have given up: that is how a stop that hangs
// fails. -1, with the failure added, for a child that hung or ended by a signal.
int RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == -1) {
    ADD_FAILURE() << "no child process";
    return -1;
  }
  if (child == 0) {
    int code = kChildThrew;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (!WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 2 * kWaitLimit)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "the stop hung";
    return -1;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status);
    return -1;
  }
  return WEXITSTATUS(status);
}

// The descriptor limit binds the whole process, so each case runs in a child.
TEST(ListenerStopTest, StopsWithNoDescriptorLeft) {
  static const StarvedStop cases[] = {
      {"nothing connected", 0, false, false},
      {"idle clients", 3, false, false},
      {"a client waiting while accepting fails", 3, true, false},
      {"accepting again once descriptors are back", 3, true, true},
  };
  for (const StarvedStop& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunInChild([&c] { return RehearseThenStopStarved(c); }), kChildStopped);
  }
}

// Clients that each send the start of a request and no more, as many as the descriptor limit
// allows up to a few thousand. They connect one at a time while the listener keeps up, so that
// its short backlog never overflows; then the listener stops, and every client must find its
// connection closed.
int StopWithIdleClients() {
  const std::uint64_t limit = RaiseDescriptorLimit();
  if (limit < 2 * 1000 + 128) return kChildSkipped;
  const int count = static_cast<int>(std::min<std::uint64_t>(3000, (limit - 128) / 2));
  std::atomic<int> served{0};
  Listener listener([&served] {
    ++served;
    return std::unique_ptr<MessageHandler>();
  });
  listener.Start(0);
  std::vector<int> clients;
  const auto closeClients = [&clients] {
    for (const int fd : clients) close(fd);
  };
  for (int i = 0; i < count; ++i) {
    if (!WaitUntil([&] { return i - served < 8; })) return kChildNotServed;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return kChildSetupFailed;
    clients.push_back(fd);
    if (!ConnectToLoopback(fd, listener.Port()) || send(fd, "<", 1, MSG_NOSIGNAL) != 1)
      return kChildSetupFailed;
  }
  if (!WaitUntil([&] { return served == count; })) return kChildNotServed;
  if (listener.Stop() != Listener::StopResult::Stopped) return kChildTimedOut;
  int open = 0;
  for (const int fd : clients) {
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
    if (got > 0 || (got < 0 && errno == EAGAIN)) ++open;
  }
  closeClients();
  return open == 0 ? kChildStopped : kChildLeftOpen;
}

TEST(ListenerStopTest, StopsWithThousandsOfIdleConnectionsOpen) {
  const int code = RunInChild(StopWithIdleClients);
  if (code == kChildSkipped) GTEST_SKIP() << "the descriptor limit allows too few connections";
  EXPECT_EQ(code, kChildStopped);
}

}  // namespace
}  // namespace vireo::test
