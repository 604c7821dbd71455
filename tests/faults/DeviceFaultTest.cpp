// Faults of a device and of a client, through the listener, the real handlers and the plug-in
// adapters: a device that hangs inside a call, and a client that never reads its reply.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "HeldDoor.h"
#include "LogEntries.h"
#include "MemberReply.h"
#include "TcpClient.h"
#include "TempDir.h"
#include "Waiting.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "doorlock/DoorlockPlugin.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"
#include "member/MemberPlugin.h"
#include "net/Listener.h"
#include "platform/Platform.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

std::future<std::string> ExchangeLater(std::uint16_t port, std::string request) {
  return std::async(std::launch::async,
                    [port, request = std::move(request)] { return Exchange(port, request); });
}

std::size_t CountOf(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Counts the handlers that have returned from HandleMessage.
class Counted final : public MessageHandler {
 public:
  Counted(std::unique_ptr<MessageHandler> handler, std::atomic<int>& finished)
      : handler_(std::move(handler)), finished_(finished) {}
  void HandleMessage(Connection& connection, const RequestContext& context,
                     const std::u16string& text) override {
    handler_->HandleMessage(connection, context, text);
    ++finished_;
  }

 private:
  std::unique_ptr<MessageHandler> handler_;
  std::atomic<int>& finished_;
};

// --- A device that hangs inside a call ---------------------------------------------------------

const std::string kIssueRequest =
    "<DoorRequest type=\"IssueCard\"><a>x</a><b>R001</b><c>00</c><d>01</d><e>01</e><f>Li</f>"
    "<g>2008-05-01</g><h>12:00:00</h><i>2008-05-03</i><j>12:00:00</j><k>0</k></DoorRequest>" +
    std::string(1, '\0');

std::string DoorRequest(const char* type) {
  return "<DoorRequest type=\"" + std::string(type) + "\"/>" + '\0';
}

std::string DoorReply(const char* message) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>" +
         std::string(message) + "</ResultMessage><CardNo>1000</CardNo></DoorResponse>" + '\0';
}

// The door-lock program's path with an encoder plug-in whose calls the test can make hang.
class HangingDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path dir = ExecutableDir() / "doorlock-test-plugins" / "hang";
    device_ = LoadDoorlockDevice(dir, log_);
    ASSERT_NE(device_, nullptr);
    // The same library again, so the same door.
    std::string error;
    library_ = LoadSharedLibrary(dir / SharedLibraryFileName(kDoorlockPluginName), error);
    ASSERT_NE(library_, nullptr) << error;
    const auto door = reinterpret_cast<HeldDoor* (*)()>(library_->Symbol("VireoTestHeldDoor"));
    ASSERT_NE(door, nullptr);
    door_ = door();
    door_->Forget();
    listener_.Start(0);
  }

  std::uint16_t Port() const { return listener_.Port(); }
  std::vector<std::string> LogTexts() const { return LogEntries(log_.FileName()); }

  const TempDir dir_;
  TLogFile log_{dir_ / "x.LOG"};
  const TSysOption options_{dir_ / "Option.ini", std::nullopt};
  std::unique_ptr<TBaseDoorlock> device_;
  std::unique_ptr<SharedLibrary> library_;
  HeldDoor* door_ = nullptr;
  // Last, so that it stops before what the handlers use goes.
  Listener listener_{[this] {
    return std::make_unique<TDoorlockMessageHandler>(device_.get(), log_, options_, nullptr);
  }};
};

TEST_F(HangingDeviceTest, OtherConnectionsAreServedAndTheirCallsWaitForTheDevice) {
  door_->Hold();
  std::future<std::string> issue = ExchangeLater(Port(), kIssueRequest);
  ASSERT_TRUE(door_->WaitForCalls(1));
  std::future<std::string> read = ExchangeLater(Port(), DoorRequest("ReadCard"));
  // The second request has reached its handler, which is about to call the device.
  ASSERT_TRUE(WaitUntil([this] { return CountOf(LogTexts(), Gbk("执行操作->")) == 2; }));

  // Connections are still accepted and handled: a request that needs no device is done with.
  EXPECT_EQ(Exchange(Port(), DoorRequest("Unknown")), "");
  EXPECT_EQ(CountOf(LogTexts(), Gbk("完成一次操作")), 1U);
  // The call of the read waits for the one inside the device.
  EXPECT_EQ(door_->Calls(), std::vector<std::string>{"IssueCard"});

  door_->LetGo();
  EXPECT_EQ(issue.get(), DoorReply("发卡成功"));
  EXPECT_EQ(read.get(), DoorReply("读卡成功"));
  EXPECT_EQ(door_->Calls(), (std::vector<std::string>{"IssueCard", "ReadCard"}));
}

TEST_F(HangingDeviceTest, StopReportsTheTimeoutAndEndsOnceTheCallReturns) {
  door_->Hold();
  std::future<std::string> issue = ExchangeLater(Port(), kIssueRequest);
  ASSERT_TRUE(door_->WaitForCalls(1));

  std::atomic<bool> reported{false};
  std::jthread letGo([this, &reported] {
    WaitUntil([&reported] { return reported.load(); });
    door_->LetGo();
  });
  std::string message;
  int insideWhenReported = -1;
  // The stop's own limit, 5000 ms, passes before the report.
  const Listener::StopResult result = listener_.Stop([&](const std::string& text) {
    message = text;
    insideWhenReported = door_->Inside();
    reported = true;
  });

  EXPECT_EQ(result, Listener::StopResult::TimedOut);
  EXPECT_EQ(message, Gbk("停止监听时，等待正在处理的请求结束超时"));
  EXPECT_EQ(insideWhenReported, 1);
  // Stop returned only once the call had returned and its handler had finished.
  EXPECT_EQ(door_->Inside(), 0);
  EXPECT_EQ(LogTexts().back(), Gbk("完成一次操作"));
  // The stop closed the connection: the reply went nowhere.
  EXPECT_EQ(issue.get(), "");
}

// --- A client that never reads its reply -------------------------------------------------------

// A reply that cannot fit in the sending socket's buffer, however far the system lets it grow
// (tcp_wmem's last figure), and the small one of the client.
std::size_t ReplyLargerThanTheBuffers() {
  std::size_t largest = 4 << 20;
  std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t least = 0;
  std::size_t initial = 0;
  std::size_t most = 0;
  if (limits >> least >> initial >> most) largest = std::max(largest, most);
  return largest + (1 << 20);
}

// A client with a receive buffer as small as the system allows, set before it connects so that
// the window it offers stays small. It sends its request at once and reads only when told.
class SlowClient {
 public:
  SlowClient(std::uint16_t port, const std::string& request)
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int small = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small) != 0 ||
        connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot connect and send");
    }
  }
  ~SlowClient() { close(fd_); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  // Whether the first bytes of the reply are there, unread.
  bool ReplyBegun() const {
    int waiting = 0;
    return ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0;
  }

  // Everything until the server closes; throws when nothing comes for kReceiveTimeout.
  std::string ReadUntilClose() {
    std::string received;
    std::vector<char> piece(65536);
    for (;;) {
      pollfd readable{fd_, POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(kReceiveTimeout.count() * 1000));
      if (ready == 0) throw std::runtime_error("the server neither sent nor closed in time");
      if (ready < 0) continue;
      const ssize_t got = recv(fd_, piece.data(), piece.size(), 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) return received;
      if (got > 0) received.append(piece.data(), static_cast<std::size_t>(got));
    }
  }

 private:
  const int fd_;
};

const std::string kReadMemberRequest =
    std::string("<R type=\"ReadMemberCard\"><a/><f>1</f></R>") + '\0';
const std::string kWriteMemberRequest =
    std::string("<R type=\"WriteMemberCard\"><a/><n>8800999</n><b>1</b><c>2</c><d>3</d></R>") +
    '\0';

// The member-card program's path with the simulated encoder, which reads its settings from the
// working folder at every call.
class StuckClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(device_, nullptr);
    listener_.Start(0);
  }

  void SetCard(const std::string& cardNo, const std::string& name) const {
    WriteFileBytes(dir_ / "MemberSim.ini", "[Encoder]\nCardNo=" + cardNo + "\nName=" + name + "\n");
  }

  const TempDir dir_;
  const WorkingDirScope workingDir_{dir_.Path()};
  TLogFile log_{dir_ / "x.LOG"};
  // The build puts the simulated encoder beside the test programs.
  std::unique_ptr<TBaseMember> device_ = LoadMemberDevice(ExecutableDir(), log_);
  std::atomic<int> finished_{0};
  Listener listener_{[this] {
    return std::make_unique<Counted>(std::make_unique<TMemberMessageHandler>(device_.get(), log_),
                                     finished_);
  }};
};

TEST_F(StuckClientTest, ClientsNotReadingTheirLargeRepliesCostTheirOwnConnectionsOnly) {
  const std::string name(ReplyLargerThanTheBuffers(), 'N');
  SetCard("8800123", name);
  SlowClient never(listener_.Port(), kReadMemberRequest);
  SlowClient late(listener_.Port(), kReadMemberRequest);
  ASSERT_TRUE(WaitUntil([&] { return never.ReplyBegun() && late.ReplyBegun(); }));

  // Others are served meanwhile, by the same device: its lock is not held while a reply waits.
  SetCard("8800124", "Li");
  EXPECT_EQ(Exchange(listener_.Port(), kWriteMemberRequest),
            MemberReply({"200", "写卡成功", "8800999"}));
  EXPECT_EQ(Exchange(listener_.Port(), kReadMemberRequest),
            MemberReply({"200", "读卡成功", "8800124", "", "Li"}));
  EXPECT_EQ(finished_, 2) << "a reply larger than the buffers went out to a client not reading";

  // A client that reads late gets its reply whole.
  const std::string reply = late.ReadUntilClose();
  const std::string expected = MemberReply({"200", "读卡成功", "8800123", "", name});
  EXPECT_TRUE(reply == expected) << "got " << reply.size() << " of " << expected.size() << " bytes";

  // The stop wakes the handler waiting for room to write the other.
  EXPECT_EQ(listener_.Stop(), Listener::StopResult::Stopped);
  EXPECT_EQ(finished_, 4);
}

}  // namespace
}  // namespace vireo::test
