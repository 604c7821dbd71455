// The listener's workers: how many serve at once, and in what order the requests waiting for
// one are served, dropped or reset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ListenerFixture.h"
#include "TcpClient.h"
#include "Waiting.h"
#include "ZeroByte.h"
#include "net/Listener.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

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

// A client that resets its connection while its request waits for the worker would hear nothing
// of what the device did for it: the handler is never called, and the drops are counted in the
// listener's line of at most one a second. One that only shut down its sending side after its
// request (as `nc -q` does) still waits for its reply and gets it.
TEST_F(OneBusyWorkerTest, RequestsOfClientsThatResetWhileWaitingAreDropped) {
  Start();
  for (int i = 0; i < 3; ++i) {
    TcpClient gone(Port());
    gone.Send("<Gone/>" + Zero());
    ASSERT_TRUE(WaitUntil([this] { return NothingUnreadOn(Port()); }));
    gone.Abort();
  }
  Send("<Stays/>");
  TcpClient halfClosed(Port());
  halfClosed.Send("<HalfClosed/>" + Zero());
  halfClosed.ShutdownSend();
  EXPECT_THAT(Release(), ElementsAre("got:<Stays/>" + Zero()));
  EXPECT_EQ(halfClosed.ReadUntilClose(), "got:<HalfClosed/>" + Zero());
  EXPECT_THAT(seen_.TakeTexts(), ElementsAre(u"<Busy/>", u"<Stays/>", u"<HalfClosed/>"));
  const std::string line =
      Gbk("客户端 127.0.0.1 在请求处理之前已断开连接，请求已丢弃，没有操作设备");
  TakeCountedLines(3, [&](const std::string& l) { return TalliedIn(l, line); });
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

}  // namespace
}  // namespace vireo::test
