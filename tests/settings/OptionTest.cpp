#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TempDir.h"
#include "settings/IniFile.h"
#include "settings/Option.h"

namespace vireo {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

class OptionTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "Option.ini";
};

TEST_F(OptionTest, LoadsThePortName) {
  static const struct {
    std::optional<std::string> content;  // no file when empty
    const char* portName;
  } cases[] = {
      {std::nullopt, "COM1"},
      {"[SysOption]\r\nPolicePortNo=9000\r\n", "COM1"},
      {"[DoorlockOption]\r\nPortName=com3\r\n", "com3"},
      {"[doorlockoption]\r\nportname = USB2 \r\n", "USB2"},
      {"[DoorlockOption]\r\nPortName=\r\n", ""},
      {"[DoorlockOption]\r\nPortName=7\r\n", "7"},
      {"[SysOption]\r\nPortName=COM5\r\n", "COM1"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    if (c.content) WriteFileBytes(file_, *c.content);
    TOption option(file_);
    option.Load();
    EXPECT_EQ(option.PortName, c.portName) << c.content.value_or("(no file)");
  }
  EXPECT_EQ(TOption(file_).PortName, "COM1");
}

TEST_F(OptionTest, SaveWritesOnlyThePortName) {
  const std::string before =
      "[SysOption]\r\nPassword=secret\r\nPolicePortNo=9000\r\n[DoorlockOption]\n"
      "DelayMinutes=5\nPortName=com3\n; chosen by hand\n";
  WriteFileBytes(file_, before);
  TOption option(file_);
  option.Load();
  option.PortName = "COM3";
  option.Save();
  EXPECT_EQ(ReadFileBytes(file_),
            "[SysOption]\r\nPassword=secret\r\nPolicePortNo=9000\r\n[DoorlockOption]\n"
            "DelayMinutes=5\nPortName=COM3\n; chosen by hand\n");

  // An empty choice is saved as such and stays empty at the next start.
  option.PortName.clear();
  option.Save();
  TOption restarted(file_);
  restarted.Load();
  EXPECT_EQ(restarted.PortName, "");
  EXPECT_EQ(IniFile(file_).Read("SysOption", "Password"), "secret");
}

TEST_F(OptionTest, SaveCreatesTheFile) {
  TOption option(file_);
  option.Load();
  option.Save();
  EXPECT_EQ(ReadFileBytes(file_), "[DoorlockOption]\r\nPortName=COM1\r\n");
}

TEST_F(OptionTest, UnwritableFileRaisesWithItsPath) {
  std::filesystem::create_directory(file_);
  TOption option(file_);
  option.Load();
  try {
    option.Save();
    ADD_FAILURE() << "Save did not fail";
  } catch (const IniWriteError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + file_.string());
  }
}

}  // namespace
}  // namespace vireo
