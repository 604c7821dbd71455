// One run of one mode as an object: made on a folder with a fake device, serving on a free port,
// dropped with nothing left running and nothing reset by hand.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "FakeDoorlock.h"
#include "LogEntries.h"
#include "Place.h"
#include "StoreOpened.h"
#include "TcpClient.h"
#include "TempDir.h"
#include "modes/Modes.h"
#include "program/Program.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;

const std::string kReadCard = std::string("<DoorRequest type=\"ReadCard\"/>") + '\0';

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_ / "Option.ini",
                   "[SysOption]\r\nDoorlockPortNo=0\r\nPolicePortNo=0\r\nMemberPortNo=0\r\n"
                   "Password=x\r\n");
    // Only the notices a test is about: a settings file others may read is said as well.
    std::filesystem::permissions(dir_ / "Option.ini", std::filesystem::perms(0600));
  }
  std::vector<std::string> Log() const { return LogEntries(TLogFile::DailyFileName(dir_.Path())); }

  TempDir dir_;
};

TEST_F(ProgramTest, ServesItsModeOnItsPortAndLetsGoOfItWhenDropped) {
  ModeDevices devices;
  FakeDoorlock& encoder = Place<FakeDoorlock>(devices.DoorlockDevice);
  encoder.readCardNo = 73;
  auto program = std::make_unique<Program>(
      ProgramSetup{.Mode = kModeDoorlock, .Dir = dir_.Path(), .Devices = std::move(devices)});
  EXPECT_EQ(program->Title(), Gbk("青岚Vireo门锁接口"));
  EXPECT_FALSE(program->Listening());
  program->StartListener();
  const std::uint16_t port = program->TCPServer().Port();
  EXPECT_NE(Exchange(port, kReadCard).find("<CardNo>73</CardNo>"), std::string::npos);
  EXPECT_EQ(encoder.calls, std::vector<std::string>{"ReadCard"});
  program.reset();
  EXPECT_THROW(TcpClient client(port), std::system_error);
}

// The store of every program is opened at the start from the settings; one out of reach is
// logged once, and the program runs on.
TEST_F(ProgramTest, OpensTheRecordStoreAtTheStart) {
  {
    const Program program({.Mode = kModePolice, .Dir = dir_.Path(), .Devices = ModeDevices()});
    WaitForOpen(program.DoorlockRecordManager());
    EXPECT_FALSE(program.DoorlockRecordManager().Status().Ok);
    EXPECT_EQ(program.UsedRecordStore(), nullptr) << "the police program keeps no records";
  }
  const std::vector<std::string> entries = Log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].find("unable to open database file"), std::string::npos) << entries[0];
}

// The database and SQLite's journals hold guests' data: the start names each of them that others
// can read.
TEST_F(ProgramTest, TheStartNamesTheDatabaseFilesOthersCanRead) {
  for (const char* name : {"Client.db", "Client.db-wal", "Client.db-shm"}) {
    WriteFileBytes(dir_ / name, "");
  }
  std::filesystem::permissions(dir_ / "Client.db", std::filesystem::perms(0604));
  std::filesystem::permissions(dir_ / "Client.db-wal", std::filesystem::perms(0644));
  std::filesystem::permissions(dir_ / "Client.db-shm", std::filesystem::perms(0640));
  { const Program program({.Mode = kModeDoorlock, .Dir = dir_.Path(), .Devices = ModeDevices()}); }
  const std::vector<std::string> entries = Log();
  const auto notice = [](const std::filesystem::path& file, const char* mode) {
    return Gbk("文件 " + file.string() + " 可被其他用户读取（权限 " + mode +
               "），其中有住客资料；请执行 chmod o-rwx " + file.string() + " 收回其他用户的权限");
  };
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], notice(dir_ / "Client.db", "0604"));
  EXPECT_EQ(entries[1], notice(dir_ / "Client.db-wal", "0644"));
  for (const std::string& entry : entries) {
    EXPECT_EQ(entry.find("Client.db-shm"), std::string::npos) << entry;
  }
}

TEST_F(ProgramTest, AModeNotServedHasNoTitleAndNoListener) {
  Program program({.Mode = 77, .Dir = dir_.Path()});
  EXPECT_EQ(program.Title(), "");
  EXPECT_FALSE(program.Devices().Present());
  EXPECT_THROW(program.StartListener(), std::logic_error);
  EXPECT_FALSE(program.Listening());
}

// An encoder whose call is still under way when the program is dropped: the program waits for
// the worker before it lets the device go.
class SlowDoorlock : public FakeDoorlock {
 public:
  ~SlowDoorlock() override { destroyedInside = inside.load(); }
  bool ReadCard(std::int64_t& cardNo) override {
    {
      std::unique_lock lock(mutex_);
      inside = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    inside = false;
    cardNo = 1;
    return true;
  }
  void WaitUntilInside() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inside.load(); });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::atomic<bool> inside{false};
  static inline std::atomic<bool> destroyedInside{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

TEST_F(ProgramTest, TheDeviceGoesOnlyAfterEveryWorkerHasEnded) {
  ModeDevices devices;
  SlowDoorlock& encoder = Place<SlowDoorlock>(devices.DoorlockDevice);
  auto program = std::make_unique<Program>(
      ProgramSetup{.Mode = kModeDoorlock, .Dir = dir_.Path(), .Devices = std::move(devices)});
  program->StartListener();
  TcpClient client(program->TCPServer().Port());
  client.Send(kReadCard);
  encoder.WaitUntilInside();
  std::thread release([&encoder] {
    std::this_thread::sleep_for(200ms);
    encoder.Release();
  });
  program.reset();
  release.join();
  EXPECT_FALSE(SlowDoorlock::destroyedInside);
}

}  // namespace
}  // namespace vireo::test
