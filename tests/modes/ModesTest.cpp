#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeDoorlock.h"
#include "FakeMember.h"
#include "LogEntries.h"
#include "Place.h"
#include "TempDir.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "host/Host.h"
#include "member/MemberMessageHandler.h"
#include "modes/Modes.h"
#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {
namespace {

class ModesTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(ModesTest, EveryModeHasItsTitlePortAndHandler) {
  test::WriteFileBytes(dir_ / "Option.ini",
                       "[SysOption]\r\nDoorlockPortNo=7001\r\nPolicePortNo=7002\r\n"
                       "MemberPortNo=7003\r\n");
  TSysOption settings(dir_ / "Option.ini", std::string());
  settings.Load();
  TLogFile log(TLogFile::DailyFileName(dir_.Path()));
  const ModeParts parts{log, settings, nullptr, Now, {}};
  const ModeDevices none;
  static const struct {
    int mode;
    const char* title;
    std::int32_t port;
  } cases[] = {
      {kModeDoorlock, "青岚Vireo门锁接口", 7001},
      {kModePolice, "青岚Vireo公安接口", 7002},
      {kModeMember, "青岚Vireo会员卡接口", 7003},
  };
  for (const auto& c : cases) {
    const ModeEntry* entry = FindMode(c.mode);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ModeTitle(c.mode), Gbk(c.title));
    EXPECT_EQ(entry->PortNo(settings), c.port);
  }
  EXPECT_NE(
      dynamic_cast<TDoorlockMessageHandler*>(FindMode(kModeDoorlock)->Handler(parts, none)().get()),
      nullptr);
  EXPECT_NE(
      dynamic_cast<TPoliceMessageHandler*>(FindMode(kModePolice)->Handler(parts, none)().get()),
      nullptr);
  EXPECT_NE(
      dynamic_cast<TMemberMessageHandler*>(FindMode(kModeMember)->Handler(parts, none)().get()),
      nullptr);
  EXPECT_EQ(FindMode(0), nullptr);
  EXPECT_EQ(ModeTitle(0), "");
}

// The window asks the table, never the mode: each mode's texts; the device's presence and
// settings from whichever slot holds it.
TEST_F(ModesTest, EveryModeBringsItsConsole) {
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

  ModeDevices devices;
  EXPECT_FALSE(devices.Present());
  devices.ShowOption();  // no device: nothing happens
  auto& doorlock = test::Place<test::FakeDoorlock>(devices.DoorlockDevice);
  EXPECT_TRUE(devices.Present());
  devices.ShowOption();
  EXPECT_EQ(doorlock.calls, std::vector<std::string>{"ShowOption"});
  ModeDevices member;
  auto& encoder = test::Place<test::FakeMember>(member.MemberDevice);
  EXPECT_TRUE(member.Present());
  member.ShowOption();
  EXPECT_EQ(encoder.calls, std::vector<std::string>{"ShowOption"});
}

}  // namespace
}  // namespace vireo
