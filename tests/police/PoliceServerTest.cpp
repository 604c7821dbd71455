// The police server end to end: the listener, the police handler and the ID-card device over
// the simulated reader, driven over loopback TCP as the front-desk system drives it.

#include <gtest/gtest.h>

#include <thread>

#include "PoliceTestSupport.h"
#include "TcpClient.h"
#include "net/Listener.h"
#include "police/IdReaderPolice.h"
#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::string_view_literals;

// The sv suffix takes the length from the literal, so the written zero byte is part of the view;
// conversion from a plain character pointer would drop it.
constexpr std::string_view kRequest = "<PoliceRequest/>\0"sv;
constexpr std::string_view kEmptyReply = "<PoliceResponse></PoliceResponse>\0"sv;

// The reply to the simulated reader's default card, as UTF-8 on the wire.
constexpr std::string_view kSampleReply =
    "<PoliceResponse><Guest><RoomNo></RoomNo><EnterTime></EnterTime>"
    "<IdCardTypeID>11</IdCardTypeID><IdCardNo>11010119900307877X</IdCardNo>"
    "<Name>李晓明</Name><Nationality>汉</Nationality><GenderID>0</GenderID>"
    "<SalutationID>1</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode>"
    "<Address>北京市东城区南池子大街11号</Address><Birthday>1990-03-07</Birthday>"
    "</Guest></PoliceResponse>\0"sv;

// Each test runs a real listener in this process. The handlers it creates share one device and one
// log, and settings written with WriteIni take effect on the next read without a restart.
class PoliceServerTest : public SimReaderTest {
 protected:
  // The device is made first because the factory hands out its raw pointer. When a server is
  // already running, reset listener_ before calling this, since the assignment destroys the device
  // its handlers use.
  void StartServer(const std::filesystem::path& libraryDir) {
    device_ = std::make_unique<TIdReaderPolice>(log_, libraryDir, std::function<void()>{});
    listener_ = std::make_unique<Listener>([this]() -> std::unique_ptr<MessageHandler> {
      return std::make_unique<TPoliceMessageHandler>(device_.get(), log_);
    });
    // Port 0 lets the system pick a free port, which Ask then gets from Port().
    listener_->Start(0);
  }
  void SetUp() override { StartServer(LibraryDir()); }
  // Ends the listener while the device, the log and the base fixture that its handlers depend on
  // still exist.
  void TearDown() override { listener_.reset(); }

  std::string Ask(std::string_view request = kRequest) const {
    return Exchange(listener_->Port(), request);
  }
  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }

  // The two log entries of one request; reply must be GBK and without the terminating zero.
  static std::vector<std::string> OneRead(const std::string& reply) {
    return {Gbk("收到消息: ") + "\r\n<PoliceRequest/>", Gbk("返回结果: ") + "\r\n" + reply};
  }

  TLogFile log_{dir_ / "police.LOG"};
  std::unique_ptr<TIdReaderPolice> device_;
  std::unique_ptr<Listener> listener_;
};

TEST_F(PoliceServerTest, CardOnTheReaderIsAnsweredWithTheGuest) {
  const std::string reply = Ask();
  EXPECT_EQ(reply, kSampleReply);
  // UTF-8 on the wire, GBK in the log.
  const std::string gbkReply = Gbk(kSampleReply.substr(0, kSampleReply.size() - 1));
  EXPECT_EQ(Log(), OneRead(gbkReply));
}

// Finding and selecting are each tried twice before giving up, so five misses are more than enough
// to fail; a failed read is not repeated. Every failure that comes after the port was opened
// closes it again.
TEST_F(PoliceServerTest, UnreadableCardIsAnsweredEmptyAndLogged) {
  static const struct {
    const char* ini;
    const char* message;
    std::vector<std::string> traceAfterOpens;
  } cases[] = {
      {"Ports=", "端口打开失败，请检测相应的端口或者重新连接读卡器！", {}},
      {"FindMisses=5",
       "未放卡或者卡未放好，请重新放卡！",
       {"SDT_StartFindIDCard 1001 1 -> 128", "SDT_StartFindIDCard 1001 1 -> 128",
        "SDT_ClosePort 1001 -> 144"}},
      {"SelectMisses=5",
       "读卡失败！",
       {"SDT_StartFindIDCard 1001 1 -> 159", "SDT_SelectIDCard 1001 1 -> 129",
        "SDT_SelectIDCard 1001 1 -> 129", "SDT_ClosePort 1001 -> 144"}},
      {"ReadFails=1",
       "读卡失败！",
       {"SDT_StartFindIDCard 1001 1 -> 159", "SDT_SelectIDCard 1001 1 -> 144",
        "SDT_ReadBaseMsgToFile 1001 wz.txt zp.wlt 1 -> 65", "SDT_ClosePort 1001 -> 144"}},
  };
  // A successful read first, so that the card files are there to be deleted or kept.
  ASSERT_EQ(Ask(), kSampleReply);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    ClearTrace();
    // Together with ClearTrace this leaves only the current case's records, so exactly three
    // entries are expected: request, failure and empty reply.
    std::filesystem::remove(log_.FileName());
    WriteIni(std::string("[Reader]\n") + c.ini + "\n");

    EXPECT_EQ(Ask(), kEmptyReply);
    EXPECT_EQ(kEmptyReply.size(), 34u);
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], Gbk("读卡内信息失败: ") + Gbk(c.message));
    EXPECT_EQ(std::vector<std::string>({log[0], log[2]}),
              OneRead(std::string(kEmptyReply.substr(0, 33))));

    auto trace = TraceLines();
    if (!c.traceAfterOpens.empty()) {
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.front(), "SDT_OpenPort 1001 -> 144");
      trace.erase(trace.begin());
      EXPECT_EQ(trace, c.traceAfterOpens);
    } else {
      EXPECT_EQ(trace.size(), 18u);  // sixteen USB and two serial port numbers
    }
    // Only the failed read deletes the card files; the earlier failures keep those of the first
    // successful read. That case has to stay last, as no later case would find the files.
    const bool filesDeleted = std::string(c.ini) == "ReadFails=1";
    EXPECT_EQ(Exists("wz.txt"), !filesDeleted);
    EXPECT_EQ(Exists("zp.wlt"), !filesDeleted);
    EXPECT_EQ(Exists("zp.bmp"), !filesDeleted);
  }
}

// The reply carries no photo, so a decoding failure changes nothing in it and adds no third log
// entry.
TEST_F(PoliceServerTest, PhotoThatCannotBeDecodedStillGivesTheGuest) {
  WriteIni("[Reader]\nBmpResult=-4\n");
  EXPECT_EQ(Ask(), kSampleReply);
  EXPECT_EQ(Log().size(), 2u);
}

TEST_F(PoliceServerTest, NationCodeThatIsNoNumberClosesWithoutReply) {
  WriteIni("[Card]\nNation=ab\n");
  // The conversion error ends the request after its received entry, so the client sees the
  // connection close with no bytes.
  EXPECT_EQ(Ask(), "");
  EXPECT_EQ(Log(), std::vector<std::string>{Gbk("收到消息: ") + "\r\n<PoliceRequest/>"});
  // The server goes on serving.
  WriteIni("");
  EXPECT_EQ(Ask(), kSampleReply);
}

// Sends a bare terminator, plain text and two bytes that are not valid UTF-8. The explicit lengths
// keep the zero bytes. One read leaves six trace lines, so three requests must leave 18.
TEST_F(PoliceServerTest, AnyRequestGetsOneRead) {
  for (const std::string& request :
       {std::string(1, '\0'), std::string("hello\0", 6), std::string("\xD6\xD0\0", 3)}) {
    EXPECT_EQ(Ask(request), kSampleReply);
  }
  EXPECT_EQ(TraceLines().size(), 3u * 6u);
}

TEST_F(PoliceServerTest, ConcurrentRequestsReadOneAfterAnother) {
  constexpr int kClients = 8;
  // Sized up front so that each thread writes to its own element without a lock or a reallocation.
  std::vector<std::string> replies(kClients);
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, &replies, i] { replies[static_cast<std::size_t>(i)] = Ask(); });
  }
  for (auto& client : clients) client.join();
  for (const auto& reply : replies) EXPECT_EQ(reply, kSampleReply);

  std::vector<std::string> block = {"SDT_OpenPort 1001 -> 144"};
  for (const auto& line : CardReadTrace(1001, 2)) block.push_back(line);
  std::vector<std::string> expected;
  for (int i = 0; i < kClients; ++i) expected.insert(expected.end(), block.begin(), block.end());
  // Overlapping reads would mix their reader calls. Eight unbroken blocks show that each read
  // finishes before the next opens the port.
  EXPECT_EQ(TraceLines(), expected);
  EXPECT_EQ(Log().size(), 2u * kClients);
}

TEST_F(PoliceServerTest, MissingReaderLibraryIsAnsweredEmptyAndLogged) {
  // The running server must go first, because StartServer replaces the device its handlers point
  // to.
  listener_.reset();
  const TempDir noLibraries;
  StartServer(noLibraries.Path());
  EXPECT_EQ(Ask(), kEmptyReply);
  const auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  // Only the start is compared, as the rest of the text is the reason reported for the failed
  // load.
  EXPECT_EQ(log[1].rfind(Gbk("读卡内信息失败: 无法加载读卡器库 libsdtapi.so: "), 0), 0u) << log[1];
  // Stops the server before noLibraries goes out of scope, which happens ahead of TearDown.
  listener_.reset();
}

}  // namespace
}  // namespace vireo::test
