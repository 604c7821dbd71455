/*
 * Checks the table of program modes and the program's start and shutdown around it. Titles, ports
 * and consoles are asked for by mode number, whereas the handler factory follows the global
 * InterfaceMode. The tests work on globals, namely the mode, the log, the record store and the
 * device slots, so these have to be put back before the next test. A start takes its settings from
 * INI files in the test's folder, which therefore have to be written first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeDoorlock.h"
#include "FakeMember.h"
#include "LogEntries.h"
#include "StoreOpened.h"
#include "TempDir.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "host/Host.h"
#include "member/MemberMessageHandler.h"
#include "modes/Modes.h"
#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

class ModesTest : public testing::Test {
 protected:
  // Also runs after tests that never called StartUpProgram or have already shut down, so
  // ShutDownProgram has to cope with both. It comes before dir_ is destroyed, so the program is
  // down while its folder still exists.
  void TearDown() override {
    ShutDownProgram();
    InterfaceMode = 0;
  }
  test::TempDir dir_;
};

TEST_F(ModesTest, EveryModeHasItsTitlePortAndHandler) {
  test::WriteFileBytes(dir_ / "Option.ini",
                       "[SysOption]\r\nDoorlockPortNo=7001\r\nPolicePortNo=7002\r\n"
                       "MemberPortNo=7003\r\n");
  StartUpProgram(dir_.Path());
  static const struct {
    int mode;
    const char* title;
    std::uint16_t port;
  } cases[] = {
      {kModeDoorlock, "青岚Vireo门锁接口", 7001},
      {kModePolice, "青岚Vireo公安接口", 7002},
      {kModeMember, "青岚Vireo会员卡接口", 7003},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeTitle(c.mode), Gbk(c.title));
    EXPECT_EQ(ModePort(c.mode), c.port);
  }
  // The first call yields the factory, the second a handler that lives until the end of the
  // statement. InterfaceMode must be set before the factory is asked for.
  InterfaceMode = kModeDoorlock;
  EXPECT_NE(dynamic_cast<TDoorlockMessageHandler*>(ModeHandlerFactory()().get()), nullptr);
  InterfaceMode = kModePolice;
  EXPECT_NE(dynamic_cast<TPoliceMessageHandler*>(ModeHandlerFactory()().get()), nullptr);
  InterfaceMode = kModeMember;
  EXPECT_NE(dynamic_cast<TMemberMessageHandler*>(ModeHandlerFactory()().get()), nullptr);
}

TEST_F(ModesTest, StartUpOpensTheRecordStoreInEveryProgram) {
  StartUpProgram(dir_.Path());
  ASSERT_NE(DoorlockRecordManager, nullptr);
  // The entry about the database is counted below, so the attempt to open it has to be over before
  // the log is read.
  test::WaitForOpen(*DoorlockRecordManager);
  // No database beside the program: after the notice that no password is set, the store says
  // so in one entry of the log, and the program runs on.
  const std::vector<std::string> entries = test::LogEntries(LogFile->FileName());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[1].find("unable to open database file"), std::string::npos) << entries[1];
  ShutDownProgram();
  EXPECT_EQ(DoorlockRecordManager, nullptr);
  EXPECT_EQ(LogFile, nullptr);
}

// The database and SQLite's journals hold guests' data: the start names each of them that others
// can read.
TEST_F(ModesTest, StartNamesTheDatabaseFilesOthersCanRead) {
  // With a password set, the notice about a missing one does not take the first place in the log,
  // and the file notices start at entry 0.
  test::WriteFileBytes(dir_ / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=x\r\n");
  for (const char* name : {"Client.db", "Client.db-wal", "Client.db-shm"}) {
    test::WriteFileBytes(dir_ / name, "");
  }
  // What counts is the last octal digit: 0604 and 0644 let others read, 0640 stops at the group,
  // so Client.db-shm gets no notice. Setting the modes explicitly keeps the umask out of it.
  std::filesystem::permissions(dir_ / "Client.db", std::filesystem::perms(0604));
  std::filesystem::permissions(dir_ / "Client.db-wal", std::filesystem::perms(0644));
  std::filesystem::permissions(dir_ / "Client.db-shm", std::filesystem::perms(0640));
  StartUpProgram(dir_.Path());
  const std::vector<std::string> entries = test::LogEntries(LogFile->FileName());
  // Nothing here waits for the store to open, so the number of later entries is left open and only
  // the first two are fixed.
  ASSERT_GE(entries.size(), 2u);
  const auto notice = [](const std::filesystem::path& file, const char* mode) {
    return Gbk("文件 " + file.string() + " 可被其他用户读取（权限 " + mode +
               "），其中有住客资料；请执行 chmod o-rwx " + file.string() + " 收回其他用户的权限");
  };
  EXPECT_EQ(entries[0], notice(dir_ / "Client.db", "0604"));
  EXPECT_EQ(entries[1], notice(dir_ / "Client.db-wal", "0644"));
  for (std::size_t i = 2; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].find("Client.db-shm"), std::string::npos) << entries[i];
  }
}

// The window asks the table, never the mode: each mode's texts, and its device's presence and
// settings taken from its own slot only.
TEST_F(ModesTest, EveryModeBringsItsConsole) {
  RegisterModes();
  static const struct {
    int mode;
    const char* startLine;
    const char* portKey;
    const char* pluginKind;
    const char* pluginMaker;
    bool keepsRecords;
  } cases[] = {
      {kModeDoorlock, "门锁接口监听服务器已经启动...", "DoorlockPortNo", "门锁设备库", "门锁厂商",
       true},
      {kModePolice, "公安接口监听服务器已经启动...", "PolicePortNo", "", "", false},
      {kModeMember, "会员卡接口监听服务器已经启动...", "MemberPortNo", "会员卡设备库",
       "会员卡设备厂商", false},
  };
  test::FakeDoorlock doorlock;
  test::FakeMember member;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const ModeConsole* console = ConsoleOf(c.mode);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->StartLine, Gbk(c.startLine));
    EXPECT_EQ(console->PortKey, c.portKey);
    EXPECT_EQ(console->PluginKind, Gbk(c.pluginKind));
    EXPECT_EQ(console->PluginMaker, Gbk(c.pluginMaker));
    EXPECT_EQ(console->KeepsRecords, c.keepsRecords);
  }
  EXPECT_EQ(ConsoleOf(0), nullptr);

  DoorlockDevice = &doorlock;
  MemberDevice = nullptr;
  PoliceDevice = nullptr;
  EXPECT_TRUE(ConsoleOf(kModeDoorlock)->DevicePresent());
  EXPECT_FALSE(ConsoleOf(kModeMember)->DevicePresent());
  EXPECT_FALSE(ConsoleOf(kModePolice)->DevicePresent());
  ConsoleOf(kModeMember)->ShowOption();  // no device: nothing happens
  ConsoleOf(kModePolice)->ShowOption();
  ConsoleOf(kModeDoorlock)->ShowOption();
  EXPECT_EQ(doorlock.calls, std::vector<std::string>{"ShowOption"});
  // The slot is read when asked, not when the table was made.
  MemberDevice = &member;
  EXPECT_TRUE(ConsoleOf(kModeMember)->DevicePresent());
  ConsoleOf(kModeMember)->ShowOption();
  EXPECT_EQ(member.calls, std::vector<std::string>{"ShowOption"});
  // The slots are global but the fakes live on this test's stack, and TearDown runs after they are
  // gone; clearing the slots keeps it from meeting dangling pointers.
  DoorlockDevice = nullptr;
  MemberDevice = nullptr;
}

}  // namespace
}  // namespace vireo
