/*
 * Loads member-card device libraries through LoadMemberDevice and checks what passes between the
 * host's TBaseMember and the plug-in behind it. With the simulated encoder, a test writes the INI,
 * makes a call and compares the outcome with the line left in the simulator's trace; texts cross
 * as GBK, while the tables hold UTF-8. The other plug-ins test locking, an empty entry and
 * refusal. The fixture has loaded the simulator before a test body starts, so INI changes reach a
 * device that already exists.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogEntries.h"
#include "PluginRefusals.h"
#include "SimDeviceTest.h"
#include "member/MemberPlugin.h"
#include "platform/Platform.h"
#include "settings/LogFile.h"
#include "text/Text.h"
#include "vireo_member.h"

namespace vireo::test {
namespace {

using Text = std::optional<std::string>;

// What ReadCard handed out, in the order of its arguments.
struct ReadOutputs {
  // A text without a value stands for a null pointer from the device, so an empty string and no
  // text compare as different.
  Text cardNo, password, expireDate, name, score;
  bool operator==(const ReadOutputs&) const = default;
};

class MemberPluginTest : public SimDeviceTest {
 protected:
  MemberPluginTest() : SimDeviceTest("MemberSim.ini", "MemberSim.trace") {}

  // The plug-in in `dir`; the log is kept in the test's own folder.
  std::unique_ptr<TBaseMember> Load(const std::filesystem::path& dir) {
    return LoadMemberDevice(dir, log_);
  }
  std::vector<std::string> LogLines() const { return LogEntries(log_.FileName()); }

  static std::filesystem::path TestPluginDir(const char* name) {
    return ExecutableDir() / "member-test-plugins" / name;
  }
  // The device is a temporary that is destroyed before the lambda returns; only whether loading
  // gave one is passed on. The lambda holds this, so it must not outlive the fixture.
  LoadPlugin Loads() {
    return [this](const std::filesystem::path& dir) { return Load(dir) != nullptr; };
  }
  // Offset and entry name have to agree with RefusedPlugin.c: its short table claims to end where
  // ReadCard starts, and its null entry is ReadCard.
  const RefusedPlugins refused_ = {"会员卡设备库",
                                   "libmemberdevice.so",
                                   ExecutableDir() / "member-test-plugins",
                                   VIREO_MEMBER_ENTRY_NAME,
                                   sizeof(VireoMemberApi),
                                   offsetof(VireoMemberApi, ReadCard),
                                   "ReadCard"};

  static bool Read(TBaseMember& device, bool readFlag, std::int32_t channel, ReadOutputs& out) {
    return device.ReadCard(readFlag, out.cardNo, out.password, out.expireDate, out.name, out.score,
                           channel);
  }

  // Must stay above device_, whose initializer already hands log_ to Load. Members are destroyed
  // in reverse order, so the device also goes while the log still exists.
  TLogFile log_{dir_ / "Test.LOG"};
  // The build puts the simulated encoder beside the test programs.
  std::unique_ptr<TBaseMember> device_ = Load(ExecutableDir());
};

TEST_F(MemberPluginTest, SimulatorLoadsWithoutALogLine) {
  ASSERT_NE(device_, nullptr);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(TraceLines().empty());
}

TEST_F(MemberPluginTest, WriteCardReachesTheDeviceWithItsTextsAndChannel) {
  ASSERT_NE(device_, nullptr);
  // Of the values tried, only a WriteResult of 0 makes the call fail: 2 and "no" both give true
  // and a traced 1. The row with 2 also shows that upper and lower case do not matter in section
  // and key names, and that ReadResult has no say in a write. In the trace a null text reads
  // (null) and an empty one leaves nothing between the bars.
  static const struct {
    const char* ini;
    Text cardNo, text2, text3, text4;  // UTF-8 here, GBK towards the device
    std::int32_t channel;
    bool result;
    const char* trace;
  } cases[] = {
      {"", "8800123", "a", "b", "c", 11, true, "WriteCard|8800123|a|b|c|11 -> 1"},
      {"",
       "8800123",
       {},
       {},
       {},
       kHotelMemberCard,
       true,
       "WriteCard|8800123|(null)|(null)|(null)|-1 -> 1"},
      {"", "", "", {}, "", INT32_MIN, true, "WriteCard|||(null)||-2147483648 -> 1"},
      {"", {}, "张三", "会员 密码", "€", 0, true, "WriteCard|(null)|张三|会员 密码|€|0 -> 1"},
      {"[Encoder]\nWriteResult=0\n", "1", "2", "3", "4", -1, false, "WriteCard|1|2|3|4|-1 -> 0"},
      {"[encoder]\nwriteresult = 2\nReadResult=0\n", "1", "2", "3", "4", -1, true,
       "WriteCard|1|2|3|4|-1 -> 1"},
      {"[Encoder]\nWriteResult=no\n", "1", "2", "3", "4", -1, true, "WriteCard|1|2|3|4|-1 -> 1"},
  };
  // Keeps a missing text missing; turned into an empty string, it would no longer give the (null)
  // that the trace expects.
  const auto gbk = [](const Text& text) { return text ? Text(Gbk(*text)) : Text(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    WriteIni(c.ini);
    ClearTrace();
    EXPECT_EQ(
        device_->WriteCard(gbk(c.cardNo), gbk(c.text2), gbk(c.text3), gbk(c.text4), c.channel),
        c.result);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{c.trace});
  }
}

TEST_F(MemberPluginTest, ReadCardHandsBackTheTextsTheDeviceSets) {
  ASSERT_NE(device_, nullptr);
  // The last row mixes in what must not count: a CardNo of another section, a commented-out
  // Password and a write setting. Its line is split at the first equals sign only, so
  // expiredate=x=y yields x=y. The row before has CRLF line ends, and its 7 must come back without
  // the carriage return.
  static const struct {
    const char* ini;
    bool readFlag;
    std::int32_t channel;
    bool result;
    ReadOutputs out;  // UTF-8 here, GBK from the device
    const char* trace;
  } cases[] = {
      {"", false, kHotelMemberCard, true, {}, "ReadCard|0|-1 -> 1"},
      {"[Encoder]\nCardNo=8800123\nPassword=123456\nExpireDate=2030-12-31\nName=张三\nScore=100\n",
       true,
       kAllianceMemberCard,
       true,
       {"8800123", "123456", "2030-12-31", "张三", "100"},
       "ReadCard|1|11 -> 1"},
      // An empty value is an empty text, a missing key none; the value stands as written.
      {"[Encoder]\nCardNo=\nName= 12-34 AB \n",
       false,
       -1,
       true,
       {"", {}, {}, " 12-34 AB ", {}},
       "ReadCard|0|-1 -> 1"},
      // The texts come also with a failure.
      {"[Encoder]\r\nReadResult=0\r\nScore=7\r\n",
       false,
       -1,
       false,
       {{}, {}, {}, {}, "7"},
       "ReadCard|0|-1 -> 0"},
      {"[Other]\nCardNo=1\n[Encoder]\n; Password=2\nwriteresult=0\nexpiredate=x=y\n",
       false,
       0,
       true,
       {{}, {}, "x=y", {}, {}},
       "ReadCard|0|0 -> 1"},
  };
  const auto gbk = [](const Text& text) { return text ? Text(Gbk(*text)) : Text(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    ClearTrace();
    // The device sees no text whatever the caller's variables held before.
    ReadOutputs out{"old", "old", "old", "old", "old"};
    EXPECT_EQ(Read(*device_, c.readFlag, c.channel, out), c.result);
    const ReadOutputs expected{gbk(c.out.cardNo), gbk(c.out.password), gbk(c.out.expireDate),
                               gbk(c.out.name), gbk(c.out.score)};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{c.trace});
  }
}

TEST_F(MemberPluginTest, PortBeepOptionAndReservedCallsReachTheDevice) {
  ASSERT_NE(device_, nullptr);
  device_->OpenPort();
  device_->ClosePort();
  device_->Reserved();
  device_->Beep();
  // This program has no windows: the simulator then shows no dialog.
  device_->ShowOption();
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"OpenPort", "ClosePort", "Reserved", "Beep", "ShowOption"}));
}

TEST_F(MemberPluginTest, WithoutWindowsNoWindowLibraryIsMapped) {
  ASSERT_NE(device_, nullptr);
  CheckShowOptionWithoutWindows([this] { device_->ShowOption(); });
}

TEST_F(MemberPluginTest, ConcurrentCallsLeaveWholeTraceLinesAndWholeTexts) {
  ASSERT_NE(device_, nullptr);
  WriteIni("[Encoder]\nCardNo=8800123\nName=张三\n");
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  std::vector<std::thread> threads;
  // One counter per thread, so the threads write to separate elements and need no lock.
  std::vector<int> wrongTexts(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, &wrongTexts, t] {
      for (int i = 0; i < kCalls; ++i) {
        device_->WriteCard("8800123", "a", {}, "c", 11);
        ReadOutputs out;
        Read(*device_, true, -1, out);
        if (out != ReadOutputs{"8800123", {}, {}, Gbk("张三"), {}}) ++wrongTexts[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrongTexts, std::vector<int>(kThreads, 0));
  const std::vector<std::string> lines = TraceLines();
  // 4 threads times 25 rounds times 2 calls makes 200 lines. The count catches lost lines, the
  // comparison below catches lines that ran into each other.
  EXPECT_EQ(lines.size(), 2u * kThreads * kCalls);
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == "WriteCard|8800123|a|(null)|c|11 -> 1" || line == "ReadCard|1|-1 -> 1")
        << line;
  }
}

// The overlap plug-in frees the text it handed out at its next call, so a text copied after the
// lock is let go would be read from freed memory (which the sanitizer reports).
TEST_F(MemberPluginTest, PluginSeesOneCallAtATimeAndItsTextsAreCopiedInTime) {
  auto device = Load(TestPluginDir("overlap"));
  ASSERT_NE(device, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&device] {
      for (int i = 0; i < 20; ++i) {
        ReadOutputs out;
        device->WriteCard("1", "2", "3", "4", -1);
        Read(*device, false, -1, out);
        device->Beep();
        device->OpenPort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Read after the threads have ended, so the plug-in reports its highest count. This read is
  // itself a visit, so "1" is the lowest possible answer; "2" would mean that two calls were
  // inside together.
  ReadOutputs mostAtOnce;
  Read(*device, false, -1, mostAtOnce);
  EXPECT_EQ(mostAtOnce, (ReadOutputs{"1", "1", "1", "1", "1"}));
}

TEST_F(MemberPluginTest, AnEmptyReservedEntryIsAcceptedAndNotCalled) {
  auto device = Load(TestPluginDir("empty_reserved"));
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(LogLines().empty());
  device->Reserved();
  ReadOutputs out;
  EXPECT_TRUE(Read(*device, false, -1, out));
  // The plug-in's ReadCard sets cardNo and leaves the other four pointers alone, so they come back
  // without a text only if the host passed them in as null.
  EXPECT_EQ(out, (ReadOutputs{"1", {}, {}, {}, {}}));
}

TEST_F(MemberPluginTest, FaultyPluginsAreRefusedWithOneLogLine) {
  ExpectFaultyPluginsRefused(refused_, Loads(), log_.FileName());
}

TEST_F(MemberPluginTest, LibraryThatDoesNotLoadIsRefusedWithTheLoadersReason) {
  ExpectUnloadableLibrariesRefused(refused_, Loads(), log_.FileName());
}

TEST_F(MemberPluginTest, LibraryThatAnotherUserCouldReplaceIsNotLoaded) {
  ExpectReplaceableLibrariesRefused(refused_, Loads(), log_.FileName());
}

}  // namespace
}  // namespace vireo::test
