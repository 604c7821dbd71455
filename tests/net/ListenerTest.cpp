/*
 * Runs a real listener on a loopback port and compares what clients read back, what the handler
 * recorded and what was logged. The fixture's state steers each case: behaviour_ or SetFixedReply
 * chooses what the handler does, gate_ holds a blocked handler until it is opened, and seen_ keeps
 * what handlers were given. TakeTexts and TakeLog empty the record they return, so a later check
 * sees only what came since. Where timing matters, a test waits on one of the counters in seen_
 * before its next step. The option and WriteReply tests at the end do without the fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ListenerFixture.h"
#include "TcpClient.h"
#include "Waiting.h"
#include "ZeroByte.h"
#include "net/Connection.h"
#include "net/Listener.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A request ends at its first zero byte, and a connection serves one request: of one, two and
// three only one is handled. The bound is 16384 bytes before the zero: 16384 are handled, 16385
// close the connection without a reply, and 20000 with no zero close it too, so the bound cannot
// wait for the zero. Bytes that are not UTF-8 still reach the handler, as an empty text.
TEST_F(ListenerTest, FramesRequestsAndReplies) {
  static const struct {
    const char* name;
    std::string request;
    // An empty text is not the same as none: it means the handler was called and given nothing.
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
    // Taking the texts empties the record, so each row is compared with its own request only.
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
  // Only this byte makes the request whole; the four pieces before it must be kept and joined,
  // even where a cut falls inside a word.
  client.Send(Zero());
  EXPECT_EQ(client.ReadUntilClose(), "got:<Request a=\"1\"/>" + Zero());
}

// The handler is given the client (dotted, and as the key of its turns), the time its request
// was whole, and no API key's name: this is the XML port.
TEST_F(ListenerTest, TheHandlerIsGivenTheRequestsContext) {
  StartListener();
  const auto before = std::chrono::system_clock::now();
  for (const char* source : {"127.0.0.1", "127.0.0.2"}) {
    TcpClient client(Port(), asio::ip::make_address_v4(source));
    client.Send("<R/>" + Zero());
    EXPECT_EQ(client.ReadUntilClose(), "got:<R/>" + Zero());
  }
  const auto after = std::chrono::system_clock::now();
  // The listener is still running here, so the contexts are read under the record's own mutex.
  std::lock_guard lock(seen_.mutex);
  ASSERT_EQ(seen_.contexts.size(), 2U);
  EXPECT_EQ(seen_.contexts[0].client, "127.0.0.1");
  EXPECT_EQ(seen_.contexts[0].clientKey, 0x7F000001U);
  EXPECT_EQ(seen_.contexts[1].client, "127.0.0.2");
  EXPECT_EQ(seen_.contexts[1].clientKey, 0x7F000002U);
  for (const RequestContext& context : seen_.contexts) {
    EXPECT_GE(context.arrival, before);
    EXPECT_LE(context.arrival, after);
    EXPECT_EQ(context.apiKeyName, "");
    EXPECT_EQ(context.activity, nullptr);
  }
}

TEST_F(ListenerTest, RepliesInChineseAsUtf8WithOneZero) {
  // Handlers reply in GBK and the wire carries UTF-8: these four characters grow from 8 bytes to
  // 12, and the zero follows them.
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
         // Only the sending side is shut, so the client can still read and sees the listener close
         // without a reply.
         EXPECT_EQ(c.ReadUntilClose(), "");
       }},
  };
  StartListener();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpClient client(Port());
    c.giveUp(client);
    // A full exchange after each client that gave up shows that the listener still accepts and
    // serves.
    EXPECT_EQ(Exchange(Port(), "next" + Zero()), "got:next" + Zero());
  }
  // Stopping first ends whatever the dropped connections still had running, so a text they wrongly
  // handed over would show up beside the four expected, one for each row.
  listener_->Stop();
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"next", u"next", u"next", u"next"));
}

TEST_F(ListenerTest, ServesClientsAtTheSameTimeEachWithItsOwnReply) {
  StartListener();
  TcpClient slow(Port());
  slow.Send("<Slow");
  // A handler is made before its request is whole, so this count shows that the slow connection is
  // already being served when the fast one arrives.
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
        // The client and round numbers make each of the 100 requests unique, so a reply sent to
        // the wrong client cannot match.
        const std::string request =
            "<R c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"/>";
        try {
          if (Exchange(Port(), request + Zero()) != "got:" + request + Zero()) ++wrong;
        } catch (const std::exception&) {
          // An exception leaving a thread's function would end the whole test process, so a failed
          // exchange is counted as a wrong reply instead.
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
}

// A handler or factory that fails ends its connection only, and says why in the log: the
// handler's line for each request, the factory's at most once a second with the count.
TEST_F(ListenerTest, FailingHandlerClosesItsConnectionAndTheListenerGoesOn) {
  const std::string failed = Gbk("客户端 127.0.0.1 的请求处理出错：");
  static const struct {
    Behaviour behaviour;
    std::string reply;
    std::string line;
  } cases[] = {
      {Behaviour::Throw, "", failed + "handler failed" + Gbk("；连接已关闭")},
      {Behaviour::ReplyThenThrow, "got:x" + Zero(),
       failed + "handler failed late" + Gbk("；连接已关闭")},
      {Behaviour::FactoryThrows, "",
       Gbk("无法为客户端 127.0.0.1 的连接建立请求处理程序：no handler "
           "today；连接已关闭，没有回复")},
      {Behaviour::FactoryGivesNothing, "", ""},
  };
  StartListener();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.behaviour));
    behaviour_ = c.behaviour;
    EXPECT_EQ(Exchange(Port(), "x" + Zero()), c.reply);
    // The next client gets a working handler, which shows that the failure ended one connection
    // and not the listener.
    behaviour_ = Behaviour::Reply;
    EXPECT_EQ(Exchange(Port(), "y" + Zero()), "got:y" + Zero());
    std::vector<std::string> lines;
    // A row without a line skips the wait, which could only run to its limit; the checks below
    // still catch an unexpected line.
    if (!c.line.empty()) {
      EXPECT_TRUE(WaitUntil([&] {
        for (std::string& line : TakeLog()) lines.push_back(std::move(line));
        return !lines.empty();
      }));
    }
    EXPECT_EQ(lines,
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    EXPECT_THAT(TakeLog(), IsEmpty());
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
  // The refused start leaves the second listener inactive, and the first must still answer on the
  // port.
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(Exchange(Port(), "still" + Zero()), "got:still" + Zero());
}

TEST_F(ListenerTest, StartsAgainOnTheSamePortAfterStopping) {
  StartListener();
  const std::uint16_t port = Port();
  EXPECT_EQ(Exchange(port, "first" + Zero()), "got:first" + Zero());
  EXPECT_EQ(listener_->Stop(), Listener::StopResult::Stopped);
  EXPECT_FALSE(listener_->Active());

  // The port served a connection a moment ago, and TCP may keep that connection's address in
  // TIME_WAIT; the new start has to bind the port all the same.
  listener_->Start(port);
  EXPECT_EQ(Exchange(port, "second" + Zero()), "got:second" + Zero());
  try {
    // Port 0 asks the system for a free port, so a second start that went through would show as a
    // changed Port() below.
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
  // The callback runs when the stop passes its limit. An unfinished request must not hold the stop
  // up that long, so the flag has to stay false.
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
  // The gate opens only after the stop has reported passing its limit, so the handler is surely
  // still busy at that moment. Should no report come, the wait gives up and the gate opens anyway,
  // and the test fails instead of hanging.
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
  // Stop returns TimedOut but not early: the handler it reported on has finished by the time it
  // returns.
  EXPECT_EQ(seen_.handlersFinished, 1);
  // The reply came after the connection was closed, so it went nowhere.
  EXPECT_EQ(busy.ReadUntilClose(), "");
}

TEST_F(ListenerTest, ClosesAClientThatHasNotSentItsRequestInTime) {
  ListenerOptions options;
  options.requestTimeout = 1s;
  StartListener(options);
  // One client sends nothing and the other half a request: the limit applies to both, whether or
  // not a byte has come.
  TcpClient silent(Port());
  TcpClient halfway(Port());
  halfway.Send("<Req");

  EXPECT_EQ(Exchange(Port(), "<Fast/>" + Zero()), "got:<Fast/>" + Zero());
  EXPECT_EQ(silent.ReadUntilClose(), "");
  EXPECT_EQ(halfway.ReadUntilClose(), "");
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Fast/>"));
  // The two limits end within the same second: the second line comes when that second is over.
  const std::string line = Gbk("客户端 127.0.0.1 在 1 秒内没有发来完整的请求，连接已关闭");
  // Each TakeLog empties the log, so lines that come in different polls are gathered here.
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
  // 1500 ms is past the 1 s limit, which covers the arrival of the request and not the handler's
  // work; the reply must still come and no line be logged.
  std::this_thread::sleep_for(1500ms);  // the handler is still busy when the limit has passed
  gate_.Open();
  EXPECT_EQ(client.ReadUntilClose(), "got:<Slow/>" + Zero());
  EXPECT_THAT(TakeLog(), IsEmpty());
}

// A reply larger than the socket buffers hold, to a client that never reads it: past the time
// limit the connection is closed and the worker goes back to work.
TEST_F(ListenerTest, GivesUpAReplyTheClientDoesNotTake) {
  // 16 << 20 is 16777216 bytes.
  const std::string big(16 << 20, 'x');
  SetFixedReply(big);
  ListenerOptions options;
  options.requestTimeout = 1s;
  StartListener(options);

  TcpClient stuck(Port());
  stuck.Send("<Big/>" + Zero());
  const std::string line = Gbk("客户端 127.0.0.1 在 1 秒内没有收下回复，连接已关闭");
  // This looks at the log without taking from it, so that the line is still there for the check
  // below.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(logMutex_);
    return !log_.empty();
  }));
  EXPECT_THAT(TakeLog(), ElementsAre(line));
  EXPECT_TRUE(WaitUntil([this] { return seen_.handlersFinished == 1; })) << "the worker is free";
  // Bytes the kernel had already buffered may still be read, so the size is only required to fall
  // short of the whole reply.
  EXPECT_LT(stuck.ReadUntilClose().size(), big.size()) << "the rest of the reply was dropped";

  // With an empty fixed reply the handler goes back to echoing the request, as the next exchange
  // expects.
  SetFixedReply("");
  EXPECT_EQ(Exchange(Port(), "<Next/>" + Zero()), "got:<Next/>" + Zero());
  bool timedOut = false;
  EXPECT_EQ(listener_->Stop([&](const std::string&) { timedOut = true; }),
            Listener::StopResult::Stopped);
  EXPECT_FALSE(timedOut);
  EXPECT_THAT(TakeLog(), IsEmpty());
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
      {"0.0.0.0", "127.0.0.1, 10.0.0",
       "设置 AllowedClients 中的“10.0.0”不是有效的 IPv4 地址或地址段"},
  };
  // The second row has a valid entry before the bad one, so the whole list must be checked, and
  // the error names only the entry at fault.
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

// Keeps each Write as an entry of its own, so a test can check how the bytes were split into
// writes as well as the bytes.
class RecordingConnection final : public Connection {
 public:
  void Write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

class FailingConnection final : public Connection {
 public:
  void Write(std::string_view) override { throw std::runtime_error("connection reset by peer"); }
};

// The zero must be in the same write as the text; a second write would add an entry and fail
// ElementsAre. An empty reply still sends its zero.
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
  // An exception leaving WriteReply would fail the test, so returning from this call is the whole
  // check.
  WriteReply(connection, "<R/>");
  SUCCEED();
}

}  // namespace
}  // namespace vireo::test
