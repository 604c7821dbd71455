/*
 * Loads the doorlock plug-in through LoadDoorlockDevice and drives the device it returns against a
 * simulated encoder library. A test writes the simulator's ini file, calls the device and compares
 * the lines that the simulator left in its trace file, so arguments, results and order are all
 * checked from the plug-in's side. The fixture loads the simulator before each test body runs, and
 * the ini is written after that. Two tests call from several threads at once, and the last three
 * hand the loader to shared checks of libraries that must be refused.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "DoorlockTestSupport.h"
#include "LogEntries.h"
#include "PluginRefusals.h"
#include "doorlock/DoorlockPlugin.h"
#include "platform/Platform.h"
#include "settings/LogFile.h"
#include "text/DateTime.h"
#include "text/Text.h"
#include "vireo_doorlock.h"

namespace vireo::test {
namespace {

// The stay of the sample request: check-in 2008-05-01 12:00 moved 10 minutes earlier, check-out
// 2008-05-03 12:00 moved 30 minutes later, as the request handler computes them.
const TDateTime kStart = IncMinutes(EncodeDateTime({2008, 5, 1, 12, 0, 0, 0}), -10);
const TDateTime kEnd = IncMinutes(EncodeDateTime({2008, 5, 3, 12, 0, 0, 0}), 30);
// The trace line that IssueSample should leave, up to the result. Start and end appear twice
// because IssueSample passes each of them for two parameters, and the final 0 is isCopy. The guest
// name is plain source text here although IssueSample passes it through Gbk, so a match also shows
// that the name came back from that encoding intact.
constexpr const char* kSampleIssue =
    "IssueCard|R001|00|01|01|张三|2008-05-01 11:50:00.000|2008-05-01 11:50:00.000|"
    "2008-05-03 12:30:00.000|2008-05-03 12:30:00.000|0";

class DoorlockPluginTest : public SimEncoderTest {
 protected:
  // The plug-in in `dir`; the log is kept in the test's own folder.
  std::unique_ptr<TBaseDoorlock> Load(const std::filesystem::path& dir) {
    return LoadDoorlockDevice(dir, log_);
  }
  std::vector<std::string> LogLines() const { return LogEntries(log_.FileName()); }

  static std::filesystem::path TestPluginDir(const char* name) {
    return ExecutableDir() / "doorlock-test-plugins" / name;
  }
  // Reduces Load to a yes or no for the shared refusal checks. The device is a temporary, so it is
  // destroyed again before the callback returns. The callback holds this and must not outlive the
  // fixture.
  LoadPlugin Loads() {
    return [this](const std::filesystem::path& dir) { return Load(dir) != nullptr; };
  }
  // What the shared refusal checks need to know about this kind of plug-in. The size and the
  // offset are taken from the header's struct, so they follow when its layout changes.
  const RefusedPlugins refused_ = {"门锁设备库",
                                   "libdoorlockdevice.so",
                                   ExecutableDir() / "doorlock-test-plugins",
                                   VIREO_DOORLOCK_ENTRY_NAME,
                                   sizeof(VireoDoorlockApi),
                                   offsetof(VireoDoorlockApi, EraseCard),
                                   "IssueCard"};

  // Dereferences device_ without a check, which is why the tests assert that it is not null before
  // they call this.
  bool IssueSample(std::int64_t& cardNo, bool isCopy = false) {
    return device_->IssueCard("R001", "00", "01", "01", Gbk("张三"), kStart, kStart, kEnd, kEnd,
                              isCopy, cardNo);
  }

  // Has to stay above device_: members are initialised in the order of their declaration, and the
  // initialiser of device_ calls Load, which uses log_. For the same reason the device is
  // destroyed before the log.
  TLogFile log_{dir_ / "Test.LOG"};
  // The build puts the simulated encoder beside the test programs.
  std::unique_ptr<TBaseDoorlock> device_ = Load(ExecutableDir());
};

// A successful load is silent on both sides: nothing is logged, and no operation that the
// simulator traces is called.
TEST_F(DoorlockPluginTest, SimulatorLoadsWithoutALogLine) {
  ASSERT_NE(device_, nullptr);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(TraceLines().empty());
}

TEST_F(DoorlockPluginTest, IssueCardReachesTheDeviceWithItsArgumentsInOrder) {
  ASSERT_NE(device_, nullptr);
  // The device is already loaded at this point, so the number 1000 below also shows that the
  // simulator takes its settings at the call and not at load time.
  WriteIni("[Encoder]\nIssueCardNo=1000\n");
  std::int64_t cardNo = 0;
  EXPECT_TRUE(IssueSample(cardNo));
  EXPECT_EQ(cardNo, 1000);
  ASSERT_EQ(TraceLines(), std::vector<std::string>{std::string(kSampleIssue) + " -> 1|1000"});

  ClearTrace();
  IssueSample(cardNo, true);
  ASSERT_EQ(TraceLines().size(), 1u);
  // Two characters before the arrow is the separator in front of the last argument, so the
  // comparison covers only the copy flag and the result: "|1" here where the first call had "|0".
  EXPECT_EQ(TraceLines()[0].substr(TraceLines()[0].find(" -> ") - 2), "|1 -> 1|1000");
}

TEST_F(DoorlockPluginTest, CardOperationsGiveTheDevicesResultAndNumber) {
  ASSERT_NE(device_, nullptr);
  enum Operation { kIssue, kRead, kErase };
  // Covers how ini text becomes a result and a number. Names match in either case and blanks
  // around the equals sign are ignored. A missing result, 7 and x all count as success, and only 0
  // gives failure. Numbers above the signed range wrap modulo 2^64: 9223372036854775808 becomes
  // INT64_MIN, 18446744073709551615 becomes -1, and 12345678901234567890 minus 2^64 is
  // -6101065172474983726. A failed operation still delivers its number, as with 77.
  static const struct {
    const char* ini;
    Operation operation;
    bool result;
    std::int64_t cardNo;
    const char* trace;  // after the arguments of IssueCard
  } cases[] = {
      {"", kIssue, true, 0, " -> 1|0"},
      {"[Encoder]\nIssueResult=0\nIssueCardNo=77\n", kIssue, false, 77, " -> 0|77"},
      {"[encoder]\nissueresult = 1\nissuecardno = 9223372036854775807\n", kIssue, true, INT64_MAX,
       " -> 1|9223372036854775807"},
      {"[Encoder]\nIssueCardNo=9223372036854775808\n", kIssue, true, INT64_MIN,
       " -> 1|-9223372036854775808"},
      {"[Encoder]\nIssueCardNo=18446744073709551615\n", kIssue, true, -1, " -> 1|-1"},
      {"[Encoder]\nIssueCardNo=18446744073709551616\n", kIssue, true, 0, " -> 1|0"},
      {"[Encoder]\nReadCardNo=5\n", kIssue, true, 0, " -> 1|0"},
      {"", kRead, true, 0, "ReadCard -> 1|0"},
      {"[Encoder]\nReadResult=0\nReadCardNo=5\n", kRead, false, 5, "ReadCard -> 0|5"},
      {"[Encoder]\nReadCardNo=-42\n", kRead, true, -42, "ReadCard -> 1|-42"},
      {"[Encoder]\nReadCardNo=12345678901234567890\n", kRead, true, -6101065172474983726,
       "ReadCard -> 1|-6101065172474983726"},
      {"[Encoder]\nReadResult=7\nReadCardNo=abc\n", kRead, true, 0, "ReadCard -> 1|0"},
      {"", kErase, true, 0, "EraseCard -> 1"},
      {"[Encoder]\nEraseResult=0\n", kErase, false, 0, "EraseCard -> 0"},
      {"[Encoder]\nEraseResult=x\n", kErase, true, 0, "EraseCard -> 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    ClearTrace();
    // The device sees 0 whatever the caller's variable held before.
    std::int64_t cardNo = 99;
    bool result = false;
    std::string expected = c.trace;
    switch (c.operation) {
      case kIssue:
        result = IssueSample(cardNo);
        // The table holds only the tail for issue cases, because the arguments are the same in
        // each of them.
        expected = kSampleIssue + expected;
        break;
      case kRead:
        result = device_->ReadCard(cardNo);
        break;
      case kErase:
        result = device_->EraseCard();
        // EraseCard gives no number, so the 99 from above is replaced to match the 0 in the table.
        cardNo = 0;
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(cardNo, c.cardNo);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{expected});
  }
}

// These four calls have no result to report, so each leaves its bare name in the trace, without an
// arrow.
TEST_F(DoorlockPluginTest, PortBeepAndOptionCallsReachTheDevice) {
  ASSERT_NE(device_, nullptr);
  device_->OpenPort();
  device_->Beep();
  device_->ClosePort();
  // This program has no windows: the simulator then shows no dialog.
  device_->ShowOption();
  EXPECT_EQ(TraceLines(),
            (std::vector<std::string>{"OpenPort", "Beep", "ClosePort", "ShowOption"}));
}

TEST_F(DoorlockPluginTest, WithoutWindowsNoWindowLibraryIsMapped) {
  ASSERT_NE(device_, nullptr);
  CheckShowOptionWithoutWindows([this] { device_->ShowOption(); });
}

TEST_F(DoorlockPluginTest, DateTimesAreTracedRoundedToTheMillisecond) {
  ASSERT_NE(device_, nullptr);
  // A TDateTime counts days, so one millisecond is a day divided by 86,400,000.
  constexpr double kMs = 1.0 / 86'400'000;
  const TDateTime noon = EncodeDateTime({2008, 5, 1, 12, 0, 0, 123});
  std::int64_t cardNo = 0;
  // The four times cover rounding down (.123 plus 0.4 ms stays .123), rounding up (plus 0.6 ms
  // gives .124), a carry into the next day (0.2 ms before midnight becomes 2008-05-02
  // 00:00:00.000) and a date before the zero day, 1899-12-30. The five empty strings must still
  // appear as five empty fields.
  device_->IssueCard("", "", "", "", "", noon + 0.4 * kMs, noon + 0.6 * kMs,
                     EncodeDateTime({2008, 5, 2, 0, 0, 0, 0}) - 0.2 * kMs,
                     EncodeDateTime({1899, 12, 29, 6, 0, 0, 0}), false, cardNo);
  EXPECT_EQ(TraceLines(), std::vector<std::string>{
                              "IssueCard||||||2008-05-01 12:00:00.123|2008-05-01 12:00:00.124|"
                              "2008-05-02 00:00:00.000|1899-12-29 06:00:00.000|0 -> 1|0"});
}

TEST_F(DoorlockPluginTest, ConcurrentCallsLeaveWholeTraceLines) {
  ASSERT_NE(device_, nullptr);
  WriteIni("[Encoder]\nIssueCardNo=1000\nReadCardNo=2000\n");
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kCalls; ++i) {
        std::int64_t cardNo = 0;
        IssueSample(cardNo);
        device_->ReadCard(cardNo);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::vector<std::string> lines = TraceLines();
  // Two lines for each round: 2 * 4 * 25 = 200. The order between threads is not fixed, so the
  // loop below only asks that each line is one of the two possible whole lines. A torn or mixed
  // line would match neither.
  EXPECT_EQ(lines.size(), 2u * kThreads * kCalls);
  const std::string issued = std::string(kSampleIssue) + " -> 1|1000";
  for (const std::string& line : lines) {
    EXPECT_TRUE(line == issued || line == "ReadCard -> 1|2000") << line;
  }
}

// Four threads make 20 rounds of four calls each on one device from a special plug-in. Its
// ReadCard number is taken as the highest count of calls that were inside it together, so 1 means
// that the host side let them in one after another.
TEST_F(DoorlockPluginTest, PluginSeesOneCallAtATime) {
  auto device = Load(TestPluginDir("overlap"));
  ASSERT_NE(device, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&device] {
      std::int64_t cardNo = 0;
      for (int i = 0; i < 20; ++i) {
        device->IssueCard("", "", "", "", "", 0, 0, 0, 0, false, cardNo);
        device->ReadCard(cardNo);
        device->EraseCard();
        device->Beep();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::int64_t mostAtOnce = 0;
  // Asked only after the joins, when the other threads can no longer add calls.
  device->ReadCard(mostAtOnce);
  EXPECT_EQ(mostAtOnce, 1);
}

// This test and the next two differ only in the shared check they call. Each gets the expectations
// in refused_, the loader as a callback and the name of the log file in which to look for the
// refusal.
TEST_F(DoorlockPluginTest, FaultyPluginsAreRefusedWithOneLogLine) {
  ExpectFaultyPluginsRefused(refused_, Loads(), log_.FileName());
}

TEST_F(DoorlockPluginTest, LibraryThatDoesNotLoadIsRefusedWithTheLoadersReason) {
  ExpectUnloadableLibrariesRefused(refused_, Loads(), log_.FileName());
}

TEST_F(DoorlockPluginTest, LibraryThatAnotherUserCouldReplaceIsNotLoaded) {
  ExpectReplaceableLibrariesRefused(refused_, Loads(), log_.FileName());
}

}  // namespace
}  // namespace vireo::test
