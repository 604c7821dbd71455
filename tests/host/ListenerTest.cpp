#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TcpClient.h"
#include "Waiting.h"
#include "ZeroByte.h"
#include "host/Connection.h"
#include "host/Listener.h"
#include "platform/Platform.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class Behaviour { Reply, Throw, ReplyThenThrow, Block, FactoryThrows, FactoryGivesNothing };

// What the handlers of one listener saw; shared by the worker threads and the test.
struct Seen {
  std::mutex mutex;
  std::vector<std::u16string> texts;
  std::atomic<int> handlersMade{0};
  std::atomic<int> handlersBlocked{0};
  std::atomic<int> handlersFinished{0};
  std::atomic<int> handling{0};       // in HandleMessage now
  std::atomic<int> mostHandling{0};   // the most ever at once
  std::set<std::thread::id> threads;  // of the factory and the handlers

  void OnThread() {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }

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
    seen_.OnThread();
    const int now = ++seen_.handling;
    for (int most = seen_.mostHandling;
         now > most && !seen_.mostHandling.compare_exchange_weak(most, now);) {
    }
    struct Leaving {
      std::atomic<int>& handling;
      ~Leaving() { --handling; }
    } leaving{seen_.handling};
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
  void StartListener(Listener::StopTimes times = {}) { StartListener(ListenerOptions{}, times); }

  // Replaces the listener running, if any. Its log lines are kept for TakeLog.
  void StartListener(ListenerOptions options, Listener::StopTimes times = {}) {
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    listener_ = std::make_unique<Listener>([this] { return MakeHandler(); }, times);
    listener_->Start(0, std::move(options));
    ASSERT_NE(listener_->Port(), 0);
  }

  std::vector<std::string> TakeLog() {
    std::lock_guard lock(logMutex_);
    return std::exchange(log_, {});
  }

  std::uint16_t Port() const { return listener_->Port(); }

  // Sends `request` on new connections until one is served, adding those refused to `refused`;
  // gives the reply.
  std::string ExchangeOnceThereIsRoom(const std::string& request, int& refused) {
    std::string reply;
    EXPECT_TRUE(WaitUntil([&] {
      reply = Exchange(Port(), request);
      if (reply.empty()) ++refused;
      return !reply.empty();
    }));
    return reply;
  }

  // Takes log lines until the counts that `countIn` reads in them add up to `events` (each line
  // must count some), or kWaitLimit has passed; gives the lines.
  std::vector<std::string> TakeCountedLines(int events,
                                            const std::function<int(const std::string&)>& countIn) {
    std::vector<std::string> lines;
    int logged = 0;
    EXPECT_TRUE(WaitUntil([&] {
      for (std::string& line : TakeLog()) {
        const int count = countIn(line);
        EXPECT_GT(count, 0) << line;
        logged += std::max(count, 0);
        lines.push_back(std::move(line));
      }
      return logged >= events;
    }));
    EXPECT_EQ(logged, events);
    return lines;
  }

  std::unique_ptr<MessageHandler> MakeHandler() {
    seen_.OnThread();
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
  std::mutex logMutex_;
  std::vector<std::string> log_;
  // Last, so it stops (and its workers end) before what the handlers use goes.
  std::unique_ptr<Listener> listener_;
};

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
  try {
    listener_->Start(0);
    ADD_FAILURE() << "started twice";
  } catch (const ListenerError& e) {
    EXPECT_EQ(e.what(), Gbk("监听已在运行，不能再次启动"));
  }
  EXPECT_EQ(Port(), port) << "the running listener goes on";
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

TEST_F(ListenerTest, ClosesAClientThatHasNotSentItsRequestInTime) {
  ListenerOptions options;
  options.requestTimeout = 1s;
  StartListener(options);
  TcpClient silent(Port());
  TcpClient halfway(Port());
  halfway.Send("<Req");

  EXPECT_EQ(Exchange(Port(), "<Fast/>" + Zero()), "got:<Fast/>" + Zero());
  EXPECT_EQ(silent.ReadUntilClose(), "");
  EXPECT_EQ(halfway.ReadUntilClose(), "");
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Fast/>"));
  // The two limits end within the same second: the second line comes when that second is over.
  const std::string line = Gbk("客户端 127.0.0.1 在 1 秒内没有发来完整的请求，连接已关闭");
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitUntil([&] {
    for (std::string& l : TakeLog()) lines.push_back(std::move(l));
    return lines.size() >= 2;
  }));
  EXPECT_THAT(lines, ElementsAre(line, line));
}

TEST_F(ListenerTest, TheTimeLimitEndsWithTheRequest) {
  behaviour_ = Behaviour::Block;
  ListenerOptions options;
  options.requestTimeout = 1s;
  StartListener(options);
  TcpClient client(Port());
  client.Send("<Slow/>" + Zero());
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked >= 1; }));
  std::this_thread::sleep_for(1500ms);  // the handler is still busy when the limit has passed
  gate_.Open();
  EXPECT_EQ(client.ReadUntilClose(), "got:<Slow/>" + Zero());
  EXPECT_THAT(TakeLog(), IsEmpty());
}

// A reply larger than the socket buffers hold, to a client that never reads it: past the time
// limit the connection is closed and the worker goes back to work.
TEST_F(ListenerTest, GivesUpAReplyTheClientDoesNotTake) {
  const std::string big(16 << 20, 'x');
  SetFixedReply(big);
  ListenerOptions options;
  options.requestTimeout = 1s;
  StartListener(options);

  TcpClient stuck(Port());
  stuck.Send("<Big/>" + Zero());
  const std::string line = Gbk("客户端 127.0.0.1 在 1 秒内没有收下回复，连接已关闭");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(logMutex_);
    return !log_.empty();
  }));
  EXPECT_THAT(TakeLog(), ElementsAre(line));
  EXPECT_TRUE(WaitUntil([this] { return seen_.handlersFinished == 1; })) << "the worker is free";
  EXPECT_LT(stuck.ReadUntilClose().size(), big.size()) << "the rest of the reply was dropped";

  SetFixedReply("");
  EXPECT_EQ(Exchange(Port(), "<Next/>" + Zero()), "got:<Next/>" + Zero());
  bool timedOut = false;
  EXPECT_EQ(listener_->Stop([&](const std::string&) { timedOut = true; }),
            Listener::StopResult::Stopped);
  EXPECT_FALSE(timedOut);
  EXPECT_THAT(TakeLog(), IsEmpty());
}

// The count in each line about connections refused over the cap; -1 for another line.
int RefusedIn(const std::string& line, std::size_t cap) {
  const std::string head =
      Gbk("同时打开的连接已达上限 ") + std::to_string(cap) + Gbk(" 个，自上条记录以来拒绝了 ");
  const std::string tail = Gbk(" 个新连接");
  if (line.size() <= head.size() + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return -1;
  return std::stoi(line.substr(head.size(), line.size() - head.size() - tail.size()));
}

// How many events a line of a kind logged at most once a second stands for: 1 for `head` alone,
// the count of its ending otherwise; 0 for another line.
int TalliedIn(const std::string& line, const std::string& head) {
  if (line == head) return 1;
  const std::string open = head + Gbk("（自上条记录以来共 ");
  const std::string close = Gbk(" 次）");
  if (line.size() <= open.size() + close.size() || line.rfind(open, 0) != 0 ||
      line.compare(line.size() - close.size(), close.size(), close) != 0)
    return 0;
  return std::stoi(line.substr(open.size(), line.size() - open.size() - close.size()));
}

TEST_F(ListenerTest, ClosesConnectionsOverTheCapAndLogsHowManyWereRefused) {
  ListenerOptions options;
  options.maxConnections = 2;
  StartListener(options);
  TcpClient first(Port());
  TcpClient second(Port());
  first.Send("<");
  second.Send("<");
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersMade == 2; }));

  int refused = 0;
  for (; refused < 3; ++refused) {
    TcpClient over(Port());
    EXPECT_EQ(over.ReadUntilClose(), "");
  }
  EXPECT_EQ(seen_.handlersMade, 2);

  // Once the listener has seen a connection go, there is room for one more.
  first.Close();
  EXPECT_EQ(ExchangeOnceThereIsRoom("<In/>" + Zero(), refused), "got:<In/>" + Zero());

  // Every refusal is counted in a line, a second at most after it.
  TakeCountedLines(refused, [](const std::string& line) { return RefusedIn(line, 2); });
}

TEST_F(ListenerTest, ServesOnlyTheClientsAllowed) {
  static const struct {
    const char* allowed;
    const char* source;
    bool served;
  } cases[] = {
      {"", "127.0.0.2", true},
      {" ", "127.0.0.2", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {" 127.0.0.1 , 127.0.0.2 ", "127.0.0.2", true},
      {"10.0.0.0/8,127.0.0.0/30", "127.0.0.2", true},
      {"127.0.0.0/31", "127.0.0.2", false},
      {"127.0.0.3/31", "127.0.0.2", true},  // the bits past the prefix do not count
      {"0.0.0.0/0", "127.0.0.2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.allowed) + " from " + c.source);
    const int made = seen_.handlersMade;
    ListenerOptions options;
    options.allowedClients = c.allowed;
    StartListener(options);
    TcpClient client(Port(), asio::ip::make_address_v4(c.source));
    client.Send("<Req/>" + Zero());
    const std::string reply = client.ReadUntilClose();
    listener_->Stop();
    if (c.served) {
      EXPECT_EQ(reply, "got:<Req/>" + Zero());
      EXPECT_THAT(TakeLog(), IsEmpty());
    } else {
      EXPECT_EQ(reply, "");
      EXPECT_EQ(seen_.handlersMade, made);
      EXPECT_THAT(TakeLog(), ElementsAre(Gbk("拒绝来自 ") + c.source +
                                         Gbk(" 的连接：该地址不在 AllowedClients 之列")));
    }
  }
}

// A network namespace of the test's own, joined to this one by a veth pair, whose one client
// has an address of TEST-NET-3 (203.0.113.0/24, for documentation): as public as any to the
// listener. Needs root and iproute2; removed again whatever happens to the test.
class PublicClientNetwork {
 public:
  PublicClientNetwork()
      : id_(std::to_string(getpid() % 100000)),
        namespace_("vireo-test-" + id_),
        here_("vireo" + id_ + "h"),
        there_("vireo" + id_ + "t") {
    // A /30 of its own, so that two test processes at once do not meet.
    const int block = static_cast<int>(getpid() % 64) * 4;
    hostAddress_ = "203.0.113." + std::to_string(block + 1);
    clientAddress_ = "203.0.113." + std::to_string(block + 2);
    if (geteuid() != 0) throw std::runtime_error("needs root for a network namespace");
    if (std::system("ip -V >/dev/null 2>&1") != 0) throw std::runtime_error("no iproute2");
    Remove();  // what a test killed before its end may have left
    const std::string in = "ip netns exec " + namespace_ + " ";
    for (const std::string& command : {
             "ip netns add " + namespace_,
             "ip link add " + here_ + " type veth peer name " + there_,
             "ip link set " + there_ + " netns " + namespace_,
             "ip addr add " + hostAddress_ + "/30 dev " + here_,
             "ip link set " + here_ + " up",
             in + "ip addr add " + clientAddress_ + "/30 dev " + there_,
             in + "ip link set " + there_ + " up",
         }) {
      if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        Remove();
        throw std::runtime_error("cannot make the test network: " + command);
      }
    }
  }
  ~PublicClientNetwork() { Remove(); }
  PublicClientNetwork(const PublicClientNetwork&) = delete;
  PublicClientNetwork& operator=(const PublicClientNetwork&) = delete;

  const std::string& ClientAddress() const { return clientAddress_; }

  // From the client's address to `port` of this side: sends `bytes` and returns all that comes
  // back until the server closes.
  std::string Exchange(std::uint16_t port, const std::string& bytes) const {
    std::string received;
    std::string failure;
    // Only this thread enters the namespace.
    std::thread client([&] {
      const int ns = open(("/var/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
        failure = "cannot enter the namespace";
        if (ns >= 0) close(ns);
        return;
      }
      close(ns);
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      timeval limit{static_cast<time_t>(kWaitLimit.count()), 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      sockaddr_in server{};
      server.sin_family = AF_INET;
      server.sin_port = htons(port);
      inet_pton(AF_INET, hostAddress_.c_str(), &server.sin_addr);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        failure = std::string("connect: ") + std::strerror(errno);
      } else {
        send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
          received.append(buffer, static_cast<std::size_t>(got));
        if (errno == EAGAIN) failure = "no close from the server";
      }
      close(fd);
    });
    client.join();
    if (!failure.empty()) ADD_FAILURE() << failure;
    return received;
  }

 private:
  void Remove() const {
    (void)std::system(("ip netns del " + namespace_ + " >/dev/null 2>&1").c_str());
    (void)std::system(("ip link del " + here_ + " >/dev/null 2>&1").c_str());
  }

  const std::string id_, namespace_, here_, there_;
  std::string hostAddress_, clientAddress_;
};

// Without AllowedClients, a client from a public address is refused with a line that says how
// to let it in, in the program's words, while this machine is served; the same client is served
// once it is listed.
TEST_F(ListenerTest, ProtectedModeRefusesAPublicClientAndSaysHowToAllowIt) {
  std::unique_ptr<PublicClientNetwork> network;
  try {
    network = std::make_unique<PublicClientNetwork>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  const std::string& far = network->ClientAddress();

  ListenerOptions listed;
  listed.allowedClients = "127.0.0.1, " + far;
  StartListener(listed);
  EXPECT_EQ(network->Exchange(Port(), "<Far/>" + Zero()), "got:<Far/>" + Zero())
      << "the test network carries a request";

  ListenerOptions unset;
  unset.allowedClients = std::nullopt;
  unset.protectedModeWording.unset = Gbk("设置中没有 AllowedClients");
  unset.protectedModeWording.howToAllow = [](const std::string& address) {
    return Gbk("；要允许它，请列出 ") + address;
  };
  StartListener(unset);
  EXPECT_EQ(network->Exchange(Port(), "<Far/>" + Zero()), "");
  EXPECT_EQ(Exchange(Port(), "<Near/>" + Zero()), "got:<Near/>" + Zero());
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Far/>", u"<Near/>"));
  EXPECT_THAT(TakeLog(), ElementsAre(Gbk("拒绝来自 ") + far +
                                     Gbk(" 的连接：设置中没有 AllowedClients，只接受本机和内网地址"
                                         "；要允许它，请列出 ") +
                                     far));
}

TEST_F(ListenerTest, OneClientCannotTakeEveryConnection) {
  ListenerOptions options;
  options.maxConnectionsPerClient = 3;
  StartListener(options);
  std::vector<std::unique_ptr<TcpClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TcpClient>(Port()));
    held.back()->Send("<");
  }
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersMade == 3; }));

  int refused = 1;
  TcpClient over(Port());
  EXPECT_EQ(over.ReadUntilClose(), "");
  TcpClient other(Port(), asio::ip::make_address_v4("127.0.0.2"));
  other.Send("<Other/>" + Zero());
  EXPECT_EQ(other.ReadUntilClose(), "got:<Other/>" + Zero());
  EXPECT_EQ(seen_.handlersMade, 4);

  // A connection that ends makes room for one more from its address.
  held[0]->Close();
  EXPECT_EQ(ExchangeOnceThereIsRoom("<Again/>" + Zero(), refused), "got:<Again/>" + Zero());

  const std::string line =
      Gbk("客户端 127.0.0.1 同时打开的连接已达上限 3 个（MaxConnectionsPerClient），新连接已关闭");
  TakeCountedLines(refused, [&](const std::string& l) { return TalliedIn(l, line); });
}

// A refused address, a connection over the per-client cap and a request not whole in time each
// give at most one line a second, which counts the events since the line before.
TEST_F(ListenerTest, RefusalsAndTimeLimitsCannotFloodTheLog) {
  constexpr int kEvents = 40;
  const asio::ip::address_v4 second = asio::ip::make_address_v4("127.0.0.2");
  enum class Kind { NotAllowed, OverClientCap, TimedOut };
  static const struct {
    Kind kind;
    const char* line;
  } cases[] = {
      {Kind::NotAllowed, "拒绝来自 127.0.0.2 的连接：该地址不在 AllowedClients 之列"},
      {Kind::OverClientCap,
       "客户端 127.0.0.1 同时打开的连接已达上限 1 个（MaxConnectionsPerClient），新连接已关闭"},
      {Kind::TimedOut, "客户端 127.0.0.1 在 1 秒内没有发来完整的请求，连接已关闭"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ListenerOptions options;
    if (c.kind == Kind::NotAllowed) options.allowedClients = "127.0.0.1";
    if (c.kind == Kind::OverClientCap) options.maxConnectionsPerClient = 1;
    if (c.kind == Kind::TimedOut) options.requestTimeout = 1s;
    StartListener(options);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<TcpClient>> clients;
    if (c.kind == Kind::OverClientCap) {
      clients.push_back(std::make_unique<TcpClient>(Port()));
      clients.back()->Send("<");
      ASSERT_TRUE(WaitUntil([this] { return seen_.handlersMade == 1; }));
    }
    for (int i = 0; i < kEvents; ++i) {
      clients.push_back(c.kind == Kind::NotAllowed ? std::make_unique<TcpClient>(Port(), second)
                                                   : std::make_unique<TcpClient>(Port()));
    }
    for (std::size_t i = c.kind == Kind::OverClientCap ? 1 : 0; i < clients.size(); ++i)
      EXPECT_EQ(clients[i]->ReadUntilClose(), "");

    const std::vector<std::string> lines = TakeCountedLines(
        kEvents, [&](const std::string& line) { return TalliedIn(line, Gbk(c.line)); });
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    // One line at once, then at most one a second: fewer the faster the clients came.
    EXPECT_LE(lines.size(), static_cast<std::size_t>(seconds) + 2);
    listener_->Stop();
  }
}

// Whatever the number of clients, at most maxWorkers requests are handled at once, on as many
// threads; the others wait for a worker, not for nothing.
TEST_F(ListenerTest, AtMostMaxWorkersServeAtOnceAndTheOthersWait) {
  behaviour_ = Behaviour::Block;
  ListenerOptions options;
  options.maxWorkers = 2;
  options.workerIdleLimit = 1h;  // every thread that ever ran is still there to count
  StartListener(options);
  constexpr int kClients = 10;
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<TcpClient>(Port()));
    clients.back()->Send("<R" + std::to_string(i) + "/>" + Zero());
  }
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked == 2; }));
  std::this_thread::sleep_for(300ms);  // room for a third handler to start, were it let
  EXPECT_EQ(seen_.handlersBlocked, 2);
  gate_.Open();
  for (int i = 0; i < kClients; ++i)
    EXPECT_EQ(clients[i]->ReadUntilClose(), "got:<R" + std::to_string(i) + "/>" + Zero());
  EXPECT_EQ(seen_.mostHandling, 2);
  std::lock_guard lock(seen_.mutex);
  EXPECT_LE(seen_.threads.size(), 2U);
}

// With every worker waiting for one shared device, another desk's request would wait for a
// worker as well as for the device: while another desk is about, one desk keeps one worker free
// for it. A desk alone has every worker (above).
TEST_F(ListenerTest, OneClientLeavesAWorkerToAnotherThatIsAbout) {
  ListenerOptions options;
  options.maxWorkers = 2;
  StartListener(options);
  const auto b = asio::ip::make_address_v4("127.0.0.2");
  {
    TcpClient first(Port(), b);
    first.Send("<B0/>" + Zero());
    EXPECT_EQ(first.ReadUntilClose(), "got:<B0/>" + Zero());
  }
  behaviour_ = Behaviour::Block;
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (const char* request : {"<A0/>", "<A1/>"}) {
    clients.push_back(std::make_unique<TcpClient>(Port()));
    clients.back()->Send(request + Zero());
  }
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked == 1; }));
  clients.push_back(std::make_unique<TcpClient>(Port(), b));
  clients.back()->Send("<B1/>" + Zero());
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked == 2; }));
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<B0/>", u"<A0/>", u"<B1/>"));
  gate_.Open();
  for (const char* request : {"<A0/>", "<A1/>", "<B1/>"}) {
    EXPECT_EQ(clients.front()->ReadUntilClose(), "got:" + std::string(request) + Zero());
    clients.erase(clients.begin());
  }
}

// Whether the kernel holds nothing unread for this process's sockets on local port `port`: no
// connection waits to be accepted, no byte received waits to be read (/proc/net/tcp).
bool NothingUnreadOn(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const std::size_t colon = queues.find(':');
    if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port &&
        colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) != 0)
      return false;
  }
  return true;
}

// One worker, held busy by a request of 127.0.0.1 in a device call until Release; the requests
// sent meanwhile wait for it, each sent only once the listener has read the one before (the
// kernel's queues for the port are empty), so that they arrive in the order sent.
class OneBusyWorkerTest : public ListenerTest {
 protected:
  void Start(ListenerOptions options = {}) {
    behaviour_ = Behaviour::Block;
    options.maxWorkers = 1;
    StartListener(options);
    busy_ = std::make_unique<TcpClient>(Port());
    busy_->Send("<Busy/>" + Zero());
    ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked == 1; }));
  }

  void Send(const std::string& request, const char* source = "127.0.0.1") {
    waiting_.push_back(std::make_unique<TcpClient>(Port(), asio::ip::make_address_v4(source)));
    waiting_.back()->Send(request + Zero());
    ASSERT_TRUE(WaitUntil([this] { return NothingUnreadOn(Port()); }));
  }

  // Lets the busy request end; the replies to the requests sent, in the order sent ("" for a
  // connection closed or reset without one).
  std::vector<std::string> Release() {
    gate_.Open();
    EXPECT_EQ(busy_->ReadUntilClose(), "got:<Busy/>" + Zero());
    std::vector<std::string> replies;
    for (auto& client : waiting_) replies.push_back(client->ReadUntilClose());
    return replies;
  }

 private:
  std::unique_ptr<TcpClient> busy_;
  std::vector<std::unique_ptr<TcpClient>> waiting_;
};

// The requests of one client that wait for the worker are served in the order they arrived.
TEST_F(OneBusyWorkerTest, WaitingRequestsAreServedInTheOrderTheyArrived) {
  Start();
  std::vector<std::u16string> expected{u"<Busy/>"};
  for (int i = 0; i < 6; ++i) {
    const std::string request = "<W" + std::to_string(i) + "/>";
    Send(request);
    expected.emplace_back(request.begin(), request.end());
  }
  for (const std::string& reply : Release()) EXPECT_NE(reply, "");
  EXPECT_EQ(seen_.TakeTexts(), expected);
}

// Requests from several clients wait for the one worker: the clients are served in turn, each
// client's requests in the order they arrived, so a client with one request waits behind one of
// a busy client's, not all of them.
TEST_F(OneBusyWorkerTest, WaitingClientsAreServedInTurn) {
  Start();
  const struct {
    const char* source;
    const char* request;
  } sent[] = {{"127.0.0.1", "<A0/>"}, {"127.0.0.1", "<A1/>"}, {"127.0.0.1", "<A2/>"},
              {"127.0.0.1", "<A3/>"}, {"127.0.0.2", "<B0/>"}, {"127.0.0.2", "<B1/>"},
              {"127.0.0.3", "<C0/>"}};
  for (const auto& r : sent) Send(r.request, r.source);
  for (const std::string& reply : Release()) EXPECT_NE(reply, "");
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Busy/>", u"<A0/>", u"<B0/>", u"<C0/>", u"<A1/>",
                                             u"<B1/>", u"<A2/>", u"<A3/>"));
}

// One client may have only maxQueuedPerClient requests waiting for a worker: the connection of
// one more is reset without a reply, another client's request still waits its turn, and the log
// counts the resets in the listener's line of at most one a second.
TEST_F(OneBusyWorkerTest, RequestsOverTheirClientsQueueBoundAreReset) {
  ListenerOptions options;
  options.maxQueuedPerClient = 2;
  Start(options);
  for (int i = 0; i < 5; ++i) Send("<A" + std::to_string(i) + "/>");
  Send("<B0/>", "127.0.0.2");
  const std::vector<std::string> replies = Release();
  EXPECT_EQ(replies.back(), "got:<B0/>" + Zero());
  const auto reset = std::count(replies.begin(), replies.end(), "");
  EXPECT_EQ(reset, 3);
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Busy/>", u"<A0/>", u"<B0/>", u"<A1/>"));
  const std::string line =
      Gbk("客户端 127.0.0.1 等待处理的请求已达上限 2 个（MaxQueuedPerClient），新请求的连接已重置");
  TakeCountedLines(static_cast<int>(reset),
                   [&](const std::string& l) { return TalliedIn(l, line); });
}

// With every worker busy in a device call, the requests waiting for one are dropped by the stop
// at once, not when a worker frees up; only the busy handler is waited for.
TEST_F(ListenerTest, StopDropsTheRequestsWaitingForAWorker) {
  behaviour_ = Behaviour::Block;
  ListenerOptions options;
  options.maxWorkers = 1;
  StartListener(options, {10ms, 50ms});
  TcpClient busy(Port());
  busy.Send("<Busy/>" + Zero());
  ASSERT_TRUE(WaitUntil([this] { return seen_.handlersBlocked == 1; }));
  std::vector<std::unique_ptr<TcpClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<TcpClient>(Port()));
    waiting.back()->Send("<Wait/>" + Zero());
  }
  std::thread stopper([this] { listener_->Stop(); });
  for (auto& client : waiting) EXPECT_EQ(client->ReadUntilClose(), "");
  EXPECT_EQ(seen_.handlersFinished, 0) << "closed while the busy handler still runs";
  gate_.Open();
  stopper.join();
  EXPECT_FALSE(listener_->Active());
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Busy/>"));
}

TEST_F(ListenerTest, ListensOnTheAddressItIsGivenOnly) {
  static const struct {
    const char* address;
    bool onAnotherLoopbackAddress;
  } cases[] = {{"0.0.0.0", true}, {"127.0.0.1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ListenerOptions options;
    options.listenAddress = c.address;
    StartListener(options);
    EXPECT_EQ(Exchange(Port(), "<A/>" + Zero()), "got:<A/>" + Zero());
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
              c.onAnotherLoopbackAddress);
    close(fd);
  }
}

// Which values do not parse, and the texts that name them: ClientRulesTest.
TEST(ListenerOptionsTest, AnAddressThatDoesNotParseStopsTheStart) {
  static const struct {
    const char* listenAddress;
    const char* allowedClients;
    const char* error;
  } cases[] = {
      {"localhost", "", "设置 ListenAddress 的值“localhost”不是有效的 IPv4 地址"},
      {"0.0.0.0", "127.0.0.1, 10.0.0", "设置 AllowedClients 中的“10.0.0”不是有效的 IPv4 地址或地址段"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listenAddress) + " / " + c.allowedClients);
    Listener listener([] { return std::unique_ptr<MessageHandler>(); });
    ListenerOptions options;
    options.listenAddress = c.listenAddress;
    options.allowedClients = c.allowedClients;
    try {
      listener.Start(0, options);
      ADD_FAILURE() << "the listener started";
    } catch (const ListenerError& e) {
      EXPECT_EQ(e.what(), Gbk(c.error));
    }
    EXPECT_FALSE(listener.Active());
  }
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
