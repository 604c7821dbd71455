// Every mode's server as a program runs it, without its window: the Program (settings, daily log,
// record store on a real Client.db, the mode's simulated device, the modes table's handler) and
// its listener with the settings' limits, under many clients
// at once over loopback TCP, and a stop that comes while they are busy. In the tsan preset this
// is where ThreadSanitizer watches every thread of the server at work.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "LogEntries.h"
#include "SqliteRows.h"
#include "TcpClient.h"
#include "TempDir.h"
#include "Waiting.h"
#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockPlugin.h"
#include "doorlock/IssueSteps.h"
#include "host/Host.h"
#include "member/BaseMember.h"
#include "member/MemberPlugin.h"
#include "modes/Modes.h"
#include "net/Listener.h"
#include "platform/Platform.h"
#include "police/IdReaderPolice.h"
#include "program/Program.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kClients = 16;
constexpr int kRequestsEach = 8;

// One kind of request that the clients of a mode send in turn.
struct RequestKind {
  std::string bytes;    // UTF-8 with its zero byte
  std::string success;  // a piece of the reply that a successful operation gives
  bool issue = false;   // a door-lock IssueCard, which leaves a row in the record store
};

struct ModeCase {
  const char* name;
  int mode;
  // Option.ini's sections after [SysOption], and the simulated device's settings file.
  std::string options;
  const char* deviceIniName;
  std::string deviceIni;
  std::vector<RequestKind> kinds;
};

std::string DoorRequest(const std::string& type, const std::string& children = "") {
  return "<DoorRequest type=\"" + type + "\">" + children + "</DoorRequest>" + '\0';
}

std::string IssueRequest(const std::string& copy) {
  return DoorRequest(
      "IssueCard",
      "<RequestID>1</RequestID><RegisterId>R001</RegisterId><Building>00</Building>"
      "<Floor>01</Floor><Room>02</Room><Guest>张三</Guest><InDate>2008-05-01</InDate>"
      "<InTime>12:00:00</InTime><OutDate>2008-05-03</OutDate>"
      "<OutTime>12:00:00</OutTime><IsCopy>" +
          copy + "</IsCopy>");
}

const ModeCase kModes[] = {
    {"Police",
     kModePolice,
     "",
     "IdCardSim.ini",
     "",
     {{std::string("<PoliceRequest/>") + '\0', "<IdCardNo>11010119900307877X</IdCardNo>"}}},
    {"Doorlock",
     kModeDoorlock,
     "[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n",
     "DoorlockSim.ini",
     "[Encoder]\nIssueCardNo=4711\nReadCardNo=4711\n",
     {{IssueRequest("0"), "<ResultCode>200</ResultCode>", true},
      {IssueRequest("1"), "<ResultCode>200</ResultCode>", true},
      {DoorRequest("ReadCard"), "<CardNo>4711</CardNo>"},
      {DoorRequest("EraseCard"), "<ResultCode>200</ResultCode>"}}},
    {"Member",
     kModeMember,
     "",
     "MemberSim.ini",
     "[Encoder]\nCardNo=8800123\nPassword=654321\nName=张三\nScore=1500\n",
     {{"<MemberRequest type=\"WriteMemberCard\"><RequestID>1</RequestID><CardNo>8800123</CardNo>"
       "<Pwd>pw-one</Pwd><Pwd2>密码二</Pwd2><Pwd3>pw-three</Pwd3><Channel>11</Channel>"
       "</MemberRequest>" +
           std::string(1, '\0'),
       "<ResultCode>200</ResultCode>"},
      {"<MemberRequest type=\"ReadMemberCard\"><a/><ReadFlag>1</ReadFlag></MemberRequest>" +
           std::string(1, '\0'),
       "<Score>1500</Score>"}}},
};

void PrintTo(const ModeCase& mode, std::ostream* out) { *out << mode.name; }

// What the clients got, shared by their threads.
class Replies {
 public:
  void Add(std::size_t kind, std::string reply) {
    const std::lock_guard lock(mutex_);
    replies_[kind].push_back(std::move(reply));
    ++count_;
  }
  std::size_t Count() const { return count_; }
  std::map<std::size_t, std::vector<std::string>> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(replies_, {});
  }

 private:
  std::mutex mutex_;
  std::map<std::size_t, std::vector<std::string>> replies_;
  std::atomic<std::size_t> count_{0};
};

// The program made and dropped as the programs' main routine does, its listener on a free port.
class ServerLoadTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    const ModeCase& mode = GetParam();
    fs::copy_file(VIREO_EMPTY_CLIENTDB, dir_ / "Client.db");
    WriteFileBytes(dir_ / mode.deviceIniName, mode.deviceIni);
    // Fewer workers than clients, so that requests wait for a worker and are handed on. The
    // clients all come from 127.0.0.1, one client to the listener: its waiting requests are not
    // bounded, so that every one is answered.
    WriteOptions("MaxWorkers=4\r\nMaxQueuedPerClient=0\r\n");
    // The mode's device as the program loads it, from the simulators beside the test.
    program_ = std::make_unique<Program>(
        ProgramSetup{.Mode = mode.mode, .Dir = dir_.Path(), .DeviceDir = ExecutableDir()});
    ASSERT_TRUE(program_->Devices().Present());
    program_->TCPServer().Start(
        0, SettingsListenerOptions(program_->SysOption(), program_->LogFile()));
  }

  void TearDown() override { EndProgram(); }

  // Once; nothing when the start did not make the program.
  void EndProgram() {
    if (program_ == nullptr) return;
    logFile_ = program_->LogFile().FileName();
    program_.reset();
  }

  void WriteOptions(const std::string& sysOption) const {
    WriteFileBytes(dir_ / "Option.ini", "[SysOption]\r\n" + sysOption + GetParam().options);
  }
  std::uint16_t Port() const { return program_->TCPServer().Port(); }
  const std::vector<RequestKind>& Kinds() const { return GetParam().kinds; }

  // Each kind of request sent by a lone client, twice: the first may leave what the next ones
  // find (the room's row); the second gives the reply and the log entries of every later one.
  void TakeReferences() {
    for (const RequestKind& kind : Kinds()) {
      EXPECT_THAT(Exchange(Port(), kind.bytes), ::testing::HasSubstr(kind.success));
      const std::size_t before = Log().size();
      references_.push_back(Exchange(Port(), kind.bytes));
      EXPECT_THAT(references_.back(), ::testing::HasSubstr(kind.success));
      const std::vector<std::string> log = Log();
      referenceEntries_.emplace_back(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
      if (kind.issue) referenceIssues_ += 2;
    }
  }

  std::vector<std::string> Log() const {
    return LogEntries(program_ != nullptr ? program_->LogFile().FileName() : logFile_);
  }
  std::size_t IssueRows() const {
    return std::stoul(
        SqliteRows(dir_ / "Client.db", "select count(*) from T_IssueCardRecord").at(0).at(0));
  }

  const TempDir dir_;
  const WorkingDirScope workingDir_{dir_.Path()};
  std::unique_ptr<Program> program_;
  fs::path logFile_;
  std::vector<std::string> references_;
  std::vector<std::vector<std::string>> referenceEntries_;
  std::size_t referenceIssues_ = 0;
};

using EntryCounts = std::map<std::string, std::size_t>;

EntryCounts Counted(const std::vector<std::string>& entries, std::size_t from = 0) {
  EntryCounts counts;
  for (std::size_t i = from; i < entries.size(); ++i) ++counts[Utf8FromGbk(entries[i])];
  return counts;
}

// Under load every client gets the very reply that a lone client gets, and the log holds the
// lone client's entries once per request, whole: none lost, torn or mixed with another's.
TEST_P(ServerLoadTest, EveryClientGetsTheReplyALoneClientGets) {
  TakeReferences();
  const std::size_t logBefore = Log().size();
  Replies replies;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRequestsEach; ++r) {
        const std::size_t kind = static_cast<std::size_t>(c + r) % Kinds().size();
        try {
          replies.Add(kind, Exchange(Port(), Kinds()[kind].bytes));
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(failures, 0);

  std::size_t issues = referenceIssues_;
  EntryCounts expected;
  for (auto& [kind, got] : replies.Take()) {
    EXPECT_THAT(got, ::testing::Each(references_[kind])) << "request kind " << kind;
    for (const auto& [entry, count] : Counted(referenceEntries_[kind])) {
      expected[entry] += count * got.size();
    }
    if (Kinds()[kind].issue) issues += got.size();
  }
  EXPECT_EQ(Counted(Log(), logBefore), expected);

  EndProgram();
  EXPECT_EQ(IssueRows(), issues);
}

// Clients of every sort at once: whole requests, requests in pieces, clients that go before
// sending, clients that never finish (the time limit closes them), more connections than the
// cap lets in. The stop comes while they run. Every reply is whole or none; every issue
// acknowledged has its row; the log holds whole entries only; the program then ends as the
// real one does, with nothing left running that uses what it releases.
TEST_P(ServerLoadTest, AStopDuringAStormOfClientsEndsCleanly) {
  TakeReferences();
  const std::size_t logBefore = Log().size();
  Listener& listener = program_->TCPServer();
  listener.Stop();
  WriteOptions("RequestTimeout=1\r\nMaxConnections=12\r\nMaxWorkers=4\r\n");
  program_->SysOption().Load();
  // Workers end after a moment idle, so that threads end and start while requests come.
  ListenerOptions options = SettingsListenerOptions(program_->SysOption(), program_->LogFile());
  options.workerIdleLimit = std::chrono::milliseconds(10);
  listener.Start(0, std::move(options));
  const std::uint16_t port = Port();

  Replies replies;
  std::atomic<bool> stopped{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; !stopped; ++r) {
        const std::size_t kind = static_cast<std::size_t>(c + r) % Kinds().size();
        const std::string& bytes = Kinds()[kind].bytes;
        try {
          TcpClient client(port);
          switch (c % 4) {
            case 0:
            case 1:
              client.Send(bytes);
              break;
            case 2:
              client.Send(bytes.substr(0, bytes.size() / 2));
              std::this_thread::yield();
              client.Send(bytes.substr(bytes.size() / 2));
              break;
            case 3:
              if (r % 2 == 0) {
                client.Close();
                continue;
              }
              client.Send(bytes.substr(0, bytes.size() - 1));  // never whole
              break;
          }
          replies.Add(kind, client.ReadUntilClose());
        } catch (const std::exception&) {
          // Refused or reset: the stop has come, or the cap was reached.
        }
      }
    });
  }

  // The operator tries the encoder from the Test dialog meanwhile, on the main thread.
  std::size_t dialogIssues = 0;
  const auto enough = [&] { return replies.Count() >= static_cast<std::size_t>(2 * kClients); };
  if (GetParam().mode == kModeDoorlock) {
    IssueCardInput input;
    input.RegisterId = "T1";
    input.BuildingCode = "00";
    input.FloorCode = "00";
    input.RoomNo = "03";
    input.CheckIn = Now();
    input.CheckOut = Now() + 1;
    for (; !enough() && dialogIssues < 50; ++dialogIssues) {
      std::int64_t cardNo = 0;
      RunIssueSteps(NoClient(), input, program_->SysOption(), program_->DoorlockDevice(),
                    &program_->DoorlockRecordManager(), cardNo);
    }
  }
  EXPECT_TRUE(WaitUntil(enough));
  listener.Stop();
  EXPECT_FALSE(listener.Active());
  stopped = true;
  for (std::thread& client : clients) client.join();
  const std::vector<std::string> log = Log();
  EndProgram();

  std::size_t acknowledgedIssues = 0;
  for (auto& [kind, got] : replies.Take()) {
    for (const std::string& reply : got) {
      if (reply.empty()) continue;
      EXPECT_EQ(reply, references_[kind]) << "request kind " << kind;
      if (Kinds()[kind].issue) ++acknowledgedIssues;
    }
  }
  EXPECT_GE(IssueRows(), referenceIssues_ + dialogIssues + acknowledgedIssues);

  EntryCounts known;
  for (const auto& entries : referenceEntries_) known.merge(Counted(entries));
  for (const auto& [entry, count] : Counted(log, logBefore)) {
    const bool listenerLine = entry.rfind("客户端 127.0.0.1 在 1 秒内没有发来完整的请求", 0) == 0 ||
                              entry.rfind("同时打开的连接已达上限 12 个", 0) == 0 ||
                              entry.rfind("Option.ini 中没有 AllowedClients", 0) == 0;
    const bool dialogLine = entry == "新建房间000003";
    if (!listenerLine && !dialogLine && known.count(entry) == 0)
      ADD_FAILURE() << "an entry that no request makes (" << count << " times): " << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ServerLoadTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vireo::test
