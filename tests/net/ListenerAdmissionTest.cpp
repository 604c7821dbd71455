// Who the listener lets in: the caps on connections, AllowedClients and protected mode, and the
// log lines of those it refuses.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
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
using ::testing::IsEmpty;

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

}  // namespace
}  // namespace vireo::test
