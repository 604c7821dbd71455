#include <gtest/gtest.h>

#include "TempDir.h"
#include "host/Host.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"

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
  EXPECT_EQ(SysOption->DoorlockPortNo, 8886);
  EXPECT_EQ(SysOption->PolicePortNo, 8885);
  EXPECT_EQ(SysOption->MemberPortNo, 8883);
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
  EXPECT_EQ(SysOption->PolicePortNo, 9000);
  EXPECT_EQ(Option->PortName, "USB2");
  // No installation file here: no entry opens the guarded commands.
  EXPECT_FALSE(SysOption->IsPassword("harbex"));
  EXPECT_FALSE(SysOption->IsPassword(""));
}

// A mode of the test's own, so that the host is seen to know none by itself.
constexpr int kTestMode = 42;

TEST_F(HostTest, TakesTitlePortAndHandlerFromTheRegisteredMode) {
  StartUp(dir_.Path());
  std::int32_t port = 0;
  int made = 0;
  RegisterMode(kTestMode, {"title", [&port] { return port; },
                           [&made] {
                             ++made;
                             return std::unique_ptr<MessageHandler>();
                           }});
  EXPECT_EQ(ModeTitle(kTestMode), "title");
  for (const std::int32_t good : {0, 1, 8885, 65535}) {
    port = good;
    EXPECT_EQ(ModePort(kTestMode), good);
  }
  // A port the network cannot bind fails loudly rather than wrapping round to another one.
  for (const std::int32_t bad : {-1, 65536, 0x7FFFFFFF}) {
    port = bad;
    EXPECT_THROW(ModePort(kTestMode), ListenerError) << bad;
  }
  InterfaceMode = kTestMode;
  ModeHandlerFactory()();
  EXPECT_EQ(made, 1);
}

TEST_F(HostTest, AModeNotRegisteredHasNoTitlePortOrHandler) {
  constexpr int kUnknown = 77;
  EXPECT_EQ(ModeTitle(kUnknown), "");
  EXPECT_THROW(ModePort(kUnknown), std::logic_error);
  InterfaceMode = kUnknown;
  const HandlerFactory factory = ModeHandlerFactory();
  EXPECT_THROW(factory(), std::logic_error);
}

}  // namespace
}  // namespace vireo
