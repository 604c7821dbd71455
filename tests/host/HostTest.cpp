#include "host/Host.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {
namespace {

class HostTest : public testing::Test {
 protected:
  void TearDown() override {
    ShutDown();
    InterfaceMode = 0;
  }
  test::TempDir dir_;
};

TEST_F(HostTest, StartsOnDefaultsWithoutSettingsFile) {
  test::WriteFileBytes(dir_ / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=harbex\r\n");
  StartUp(dir_.Path());

  ASSERT_NE(Option, nullptr);
  ASSERT_NE(LogFile, nullptr);
  ASSERT_NE(SysOption, nullptr);
  EXPECT_EQ(ModePort(kModeDoorlock), 8886);
  EXPECT_EQ(ModePort(kModePolice), 8885);
  EXPECT_EQ(ModePort(kModeMember), 8883);
  EXPECT_EQ(Option->PortName, "COM1");
  EXPECT_TRUE(SysOption->IsPassword("harbex"));
  EXPECT_EQ(LogFile->FileName().parent_path(), dir_.Path());
  // Loading never writes: the folder gains no settings file and no log until something logs.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Option.ini"));
  EXPECT_FALSE(std::filesystem::exists(LogFile->FileName()));
}

TEST_F(HostTest, TakesEveryFileFromTheGivenFolder) {
  test::WriteFileBytes(dir_ / "Option.ini",
                       "[SysOption]\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nPortName=USB2\r\n");
  StartUp(dir_.Path());
  EXPECT_EQ(ModePort(kModePolice), 9000);
  EXPECT_EQ(Option->PortName, "USB2");
  // No installation file here: no entry opens the guarded commands.
  EXPECT_FALSE(SysOption->IsPassword("harbex"));
  EXPECT_FALSE(SysOption->IsPassword(""));
}

TEST_F(HostTest, RefusesAPortTheNetworkCannotBind) {
  for (const char* value : {"-1", "65536", "0x7FFFFFFF"}) {
    test::WriteFileBytes(dir_ / "Option.ini", std::string("[SysOption]\r\nPolicePortNo=") + value);
    StartUp(dir_.Path());
    EXPECT_THROW(ModePort(kModePolice), ListenerError) << value;
  }
}

TEST_F(HostTest, ModeTitles) {
  EXPECT_EQ(ModeTitle(kModeDoorlock), Gbk("青岚Vireo门锁接口"));
  EXPECT_EQ(ModeTitle(kModePolice), Gbk("青岚Vireo公安接口"));
  EXPECT_EQ(ModeTitle(kModeMember), Gbk("青岚Vireo会员卡接口"));
  EXPECT_EQ(ModeTitle(0), "");
}

TEST_F(HostTest, ModesWithoutAHandlerCloseTheirConnections) {
  InterfaceMode = kModeMember;
  const HandlerFactory factory = ModeHandlerFactory();
  EXPECT_THROW(factory(), std::logic_error);
}

}  // namespace
}  // namespace vireo
