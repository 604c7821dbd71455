#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TcpClient.h"
#include "host/Connection.h"
#include "host/Listener.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto kWaitLimit = 20s;

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A one-way door that a blocked handler waits behind; bounded so a failing test cannot hang.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, kWaitLimit, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

enum class Behaviour { Reply, Throw, ReplyThenThrow, Block, FactoryThrows, FactoryGivesNothing };

// What the handlers of one listener saw; shared by the worker threads and the test.
struct Seen {
  std::mutex mutex;
  std::vector<std::u16string> texts;
  std::atomic<int> handlersMade{0};
  std::atomic<int> handlersBlocked{0};
  std::atomic<int> handlersFinished{0};

  std::vector<std::u16string> TakeTexts() {
    std::lock_guard lock(mutex);
    return std::exchange(texts, {});
  }
};

// Answers "got:" and the request, or a fixed reply when one is set.
class FakeHandler final : public MessageHandler {
 public:
  FakeHandler(Seen& seen, Behaviour behaviour, std::string fixedReply, Gate& gate)
      : seen_(seen), behaviour_(behaviour), fixedReply_(std::move(fixedReply)), gate_(gate) {}

  void HandleMessage(Connection& connection, const std::u16string& text) override {
    {
      std::lock_guard lock(seen_.mutex);
      seen_.texts.push_back(text);
    }
    if (behaviour_ == Behaviour::Throw) throw std::runtime_error("handler failed");
    if (behaviour_ == Behaviour::Block) {
      ++seen_.handlersBlocked;
      gate_.Wait();
    }
    WriteReply(connection, fixedReply_.empty() ? "got:" + GbkFromUnicode(text) : fixedReply_);
    ++seen_.handlersFinished;
    if (behaviour_ == Behaviour::ReplyThenThrow) throw std::runtime_error("handler failed late");
  }

 private:
  Seen& seen_;
  Behaviour behaviour_;
  std::string fixedReply_;
  Gate& gate_;
};

class ListenerTest : public ::testing::Test {
 protected:
  void StartListener(Listener::StopTimes times = {}) {
    listener_ = std::make_unique<Listener>([this] { return MakeHandler(); }, times);
    listener_->Start(0);
    ASSERT_NE(listener_->Port(), 0);
  }

  std::uint16_t Port() const { return listener_->Port(); }

  std::unique_ptr<MessageHandler> MakeHandler() {
    ++seen_.handlersMade;
    const Behaviour behaviour = behaviour_;
    if (behaviour == Behaviour::FactoryThrows) throw std::runtime_error("no handler today");
    if (behaviour == Behaviour::FactoryGivesNothing) return nullptr;
    std::lock_guard lock(replyMutex_);
    return std::make_unique<FakeHandler>(seen_, behaviour, fixedReply_, gate_);
  }

  void SetFixedReply(std::string gbk) {
    std::lock_guard lock(replyMutex_);
    fixedReply_ = std::move(gbk);
  }

  Seen seen_;
  Gate gate_;
  std::atomic<Behaviour> behaviour_{Behaviour::Reply};
  std::mutex replyMutex_;
  std::string fixedReply_;
  // Last, so it stops (and its workers end) before what the handlers use goes.
  std::unique_ptr<Listener> listener_;
};

std::string Zero() { return std::string(1, '\0'); }

TEST_F(ListenerTest, FramesRequestsAndReplies) {
  static const struct {
    const char* name;
    std::string request;
    std::optional<std::u16string> handled;  // none: the handler must not be called
    std::string reply;
  } cases[] = {
      {"plain request", "<Req/>" + Zero(), u"<Req/>", "got:<Req/>" + Zero()},
      {"empty request", Zero(), u"", "got:" + Zero()},
      {"longest request", std::string(16384, 'a') + Zero(), std::u16string(16384, u'a'),
       "got:" + std::string(16384, 'a') + Zero()},
      {"one byte too long", std::string(16385, 'a') + Zero(), std::nullopt, ""},
      {"too long and no zero yet", std::string(20000, 'a'), std::nullopt, ""},
      {"bytes after the zero", "one" + Zero() + "two" + Zero() + "three", u"one",
       "got:one" + Zero()},
      {"UTF-8 Chinese", "\xE4\xB8\xAD" + Zero(), u"\u4E2D", "got:\xE4\xB8\xAD" + Zero()},
      {"GBK where UTF-8 belongs", "\xD6\xD0" + Zero(), u"", "got:" + Zero()},
  };
  StartListener();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Exchange(Port(), c.request), c.reply);
    const std::vector<std::u16string> texts = seen_.TakeTexts();
    if (c.handled) {
      EXPECT_THAT(texts, ElementsAre(*c.handled));
    } else {
      EXPECT_THAT(texts, IsEmpty());
    }
  }
}

TEST_F(ListenerTest, JoinsARequestSentInPieces) {
  StartListener();
  TcpClient client(Port());
  for (const char* piece : {"<Re", "quest ", "a=\"1\"", "/>"}) {
    client.Send(piece);
    std::this_thread::sleep_for(20ms);  // lets each piece arrive on its own
  }
  client.Send(Zero());
  EXPECT_EQ(client.ReadUntilClose(), "got:<Request a=\"1\"/>" + Zero());
}

TEST_F(ListenerTest, RepliesInChineseAsUtf8WithOneZero) {
  SetFixedReply(Gbk("发卡成功"));
  StartListener();
  EXPECT_EQ(Exchange(Port(), "<Req/>" + Zero()),
            "\xE5\x8F\x91\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F" + Zero());
}

TEST_F(ListenerTest, ClientGivingUpBeforeTheZeroIsDroppedSilently) {
  static const struct {
    const char* name;
    void (*giveUp)(TcpClient&);
  } cases[] = {
      {"closes at once", [](TcpClient& c) { c.Close(); }},
      {"resets at once", [](TcpClient& c) { c.Abort(); }},
      {"closes after some bytes",
       [](TcpClient& c) {
         c.Send("<Req");
         c.Close();
       }},
      {"half-closes after some bytes",
       [](TcpClient& c) {
         c.Send("<Req");
         c.ShutdownSend();
         EXPECT_EQ(c.ReadUntilClose(), "");
       }},
  };
  StartListener();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpClient client(Port());
    c.giveUp(client);
    EXPECT_EQ(Exchange(Port(), "next" + Zero()), "got:next" + Zero());
  }
  listener_->Stop();
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"next", u"next", u"next", u"next"));
}

TEST_F(ListenerTest, ServesClientsAtTheSameTimeEachWithItsOwnReply) {
  StartListener();
  TcpClient slow(Port());
  slow.Send("<Slow");
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersMade >= 1; }));

  EXPECT_EQ(Exchange(Port(), "<Fast/>" + Zero()), "got:<Fast/>" + Zero());

  slow.Send("/>" + Zero());
  EXPECT_EQ(slow.ReadUntilClose(), "got:<Slow/>" + Zero());
}

TEST_F(ListenerTest, ManyConcurrentClientsGetTheirOwnReplies) {
  StartListener();
  constexpr int kClients = 4;
  constexpr int kRequestsEach = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRequestsEach; ++r) {
        const std::string request =
            "<R c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"/>";
        try {
          if (Exchange(Port(), request + Zero()) != "got:" + request + Zero()) ++wrong;
        } catch (const std::exception&) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(ListenerTest, FailingHandlerClosesItsConnectionAndTheListenerGoesOn) {
  static const struct {
    Behaviour behaviour;
    std::string reply;
  } cases[] = {
      {Behaviour::Throw, ""},
      {Behaviour::ReplyThenThrow, "got:x" + Zero()},
      {Behaviour::FactoryThrows, ""},
      {Behaviour::FactoryGivesNothing, ""},
  };
  StartListener();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.behaviour));
    behaviour_ = c.behaviour;
    EXPECT_EQ(Exchange(Port(), "x" + Zero()), c.reply);
    behaviour_ = Behaviour::Reply;
    EXPECT_EQ(Exchange(Port(), "y" + Zero()), "got:y" + Zero());
  }
}

TEST_F(ListenerTest, RefusesAPortThatIsTaken) {
  StartListener();
  Listener second([] { return std::unique_ptr<MessageHandler>(); });
  try {
    second.Start(Port());
    FAIL() << "a second listener bound a port that is in use";
  } catch (const ListenerError& e) {
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(Exchange(Port(), "still" + Zero()), "got:still" + Zero());
}

TEST_F(ListenerTest, StartsAgainOnTheSamePortAfterStopping) {
  StartListener();
  const std::uint16_t port = Port();
  EXPECT_EQ(Exchange(port, "first" + Zero()), "got:first" + Zero());
  EXPECT_EQ(listener_->Stop(), Listener::StopResult::Stopped);
  EXPECT_FALSE(listener_->Active());

  listener_->Start(port);
  EXPECT_EQ(Exchange(port, "second" + Zero()), "got:second" + Zero());
}

TEST_F(ListenerTest, StopClosesAConnectionStillWaitingForItsZero) {
  StartListener();
  TcpClient idle(Port());
  idle.Send("<never-ending");
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersMade >= 1; }));

  bool timedOut = false;
  EXPECT_EQ(listener_->Stop([&](const std::string&) { timedOut = true; }),
            Listener::StopResult::Stopped);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(idle.ReadUntilClose(), "");
  EXPECT_THAT(seen_.TakeTexts(), IsEmpty());
}

TEST_F(ListenerTest, StopWaitsPastItsLimitForABusyHandler) {
  behaviour_ = Behaviour::Block;
  StartListener({.poll = 10ms, .limit = 100ms});
  TcpClient busy(Port());
  busy.Send("<Busy/>" + Zero());
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked >= 1; }));

  std::atomic<bool> reported{false};
  std::string message;
  std::thread releaser([&] {
    WaitUntil([&] { return reported.load(); });
    gate_.Open();
  });
  const Listener::StopResult result = listener_->Stop([&](const std::string& text) {
    message = text;
    EXPECT_EQ(seen_.handlersFinished, 0);
    reported = true;
  });
  releaser.join();

  EXPECT_EQ(result, Listener::StopResult::TimedOut);
  EXPECT_NE(message, "");
  EXPECT_EQ(seen_.handlersFinished, 1);
  // The reply came after the connection was closed, so it went nowhere.
  EXPECT_EQ(busy.ReadUntilClose(), "");
}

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

// The descriptor limit binds the whole process, so each case runs in a child. The parent kills
// a child that has not ended well after any of its own waits would have given up: that is how
// a stop that hangs fails.
TEST(ListenerStopTest, StopsWithNoDescriptorLeft) {
  static const StarvedStop cases[] = {
      {"nothing connected", 0, false, false},
      {"idle clients", 3, false, false},
      {"a client waiting while accepting fails", 3, true, false},
      {"accepting again once descriptors are back", 3, true, true},
  };
  for (const StarvedStop& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      int code = kChildThrew;
      try {
        code = RehearseThenStopStarved(c);
      } catch (...) {
      }
      _exit(code);
    }
    int status = 0;
    if (!WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 2 * kWaitLimit)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the stop hung";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kChildStopped);
  }
}

class RecordingConnection final : public Connection {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

class FailingConnection final : public Connection {
 public:
  void Write(std::string_view) override { throw std::runtime_error("connection reset by peer"); }
};

TEST(WriteReplyTest, SendsUtf8AndOneZeroInOneWrite) {
  static const struct {
    std::string gbk;
    std::string wire;
  } cases[] = {
      {"", Zero()},
      {"<PoliceResponse></PoliceResponse>", "<PoliceResponse></PoliceResponse>" + Zero()},
      {Gbk("<R>发卡成功</R>"), "<R>\xE5\x8F\x91\xE5\x8D\xA1\xE6\x88\x90\xE5\x8A\x9F</R>" + Zero()},
  };
  for (const auto& c : cases) {
    RecordingConnection connection;
    WriteReply(connection, c.gbk);
    EXPECT_THAT(connection.writes, ElementsAre(c.wire));
  }
}

TEST(WriteReplyTest, IgnoresAFailedWrite) {
  FailingConnection connection;
  WriteReply(connection, "<R/>");
  SUCCEED();
}

}  // namespace
}  // namespace vireo::test
