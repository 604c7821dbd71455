#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "TempDir.h"
#include "host/Host.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {
namespace {

class HostTest : public testing::Test {
 protected:
  test::TempDir dir_;
  SingleObjects single_;
};

TEST_F(HostTest, StartsOnDefaultsWithoutSettingsFile) {
  test::WriteFileBytes(dir_ / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=harbex\r\n");
  single_ = StartUp(dir_.Path(), false);

  ASSERT_NE(single_.Option, nullptr);
  ASSERT_NE(single_.LogFile, nullptr);
  ASSERT_NE(single_.SysOption, nullptr);
  EXPECT_EQ(single_.SysOption->DoorlockPortNo, 8886);
  EXPECT_EQ(single_.SysOption->PolicePortNo, 8885);
  EXPECT_EQ(single_.SysOption->MemberPortNo, 8883);
  EXPECT_EQ(single_.Option->PortName, "COM1");
  EXPECT_TRUE(single_.SysOption->IsPassword("harbex"));
  EXPECT_EQ(single_.LogFile->FileName().parent_path(), dir_.Path());
  // Loading never writes: the folder gains no settings file and no log until something logs.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Option.ini"));
  EXPECT_FALSE(std::filesystem::exists(single_.LogFile->FileName()));
}

TEST_F(HostTest, TakesEveryFileFromTheGivenFolder) {
  test::WriteFileBytes(dir_ / "Option.ini",
                       "[SysOption]\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nPortName=USB2\r\n");
  single_ = StartUp(dir_.Path(), false);
  EXPECT_EQ(single_.SysOption->PolicePortNo, 9000);
  EXPECT_EQ(single_.Option->PortName, "USB2");
  // No installation file here: no entry opens the guarded commands.
  EXPECT_FALSE(single_.SysOption->IsPassword("harbex"));
  EXPECT_FALSE(single_.SysOption->IsPassword(""));
}

// Without any password every entry is refused and the window cannot even be closed: the log of
// the start says why and how to set one.
TEST_F(HostTest, LogsAtStartWhenNoPasswordIsSet) {
  static const struct {
    const char* folder;                  // below the test folder; "" for the folder itself
    std::optional<std::string> initial;  // InitialPassword.ini; no file when empty
    std::optional<std::string> option;   // Option.ini; no file when empty
    bool logged;
  } cases[] = {
      {"", std::nullopt, std::nullopt, true},
      {"", "[SysOption]\r\nInitialPassword=\r\n", std::nullopt, true},
      {"", "[Other]\r\nInitialPassword=harbex\r\n", "[SysOption]\r\nPolicePortNo=9000\r\n", true},
      {"前台", std::nullopt, std::nullopt, true},
      {"", "[SysOption]\r\nInitialPassword=harbex\r\n", std::nullopt, false},
      {"", std::nullopt, "[SysOption]\r\nPassword=secret\r\n", false},
      {"", std::nullopt, "[SysOption]\r\nPassword=\r\n", false},
  };
  for (const auto& c : cases) {
    const test::TempDir root;
    const std::filesystem::path dir = root / c.folder;
    std::filesystem::create_directories(dir);
    if (c.initial) test::WriteFileBytes(dir / "InitialPassword.ini", *c.initial);
    if (c.option) test::WriteFileBytes(dir / "Option.ini", *c.option);
    single_ = StartUp(dir, false);
    const std::filesystem::path log = single_.LogFile->FileName();
    const std::string content =
        std::filesystem::exists(log) ? test::ReadFileBytes(log) : std::string();
    single_ = {};

    SCOPED_TRACE(c.initial.value_or("(no InitialPassword.ini)") + " / " +
                 c.option.value_or("(no Option.ini)"));
    if (!c.logged) {
      EXPECT_EQ(content, "");
      continue;
    }
    // Paths in the log are GBK like the rest of it.
    const std::string initial = (dir / "InitialPassword.ini").string();
    const std::string option = (dir / "Option.ini").string();
    const std::string line =
        Gbk("未设置管理员密码，任何密码都不会被接受：初始密码文件 " + initial +
            " 不存在或其中的 InitialPassword 为空，" + option + " 中也没有 Password。请在 " +
            initial + " 的 [SysOption] 节中写入 InitialPassword=<密码>，或在 " + option +
            " 的 [SysOption] 节中写入 Password=<密码>，然后重新启动本程序。");
    constexpr std::size_t kStamp = 20;  // "yyyy-mm-dd hh:nn:ss "
    ASSERT_GT(content.size(), kStamp);
    EXPECT_EQ(content.substr(kStamp), line + "\r\n");
  }
}

// What the program makes from its start on, others cannot read; what was there keeps its mode,
// and the log of the start says which files holding guests' data or the password's hash others
// can read.
TEST_F(HostTest, StartRestrictsNewFilesAndNamesThoseOthersCanRead) {
  static const struct {
    const char* option;
    unsigned optionMode, logMode;
    bool optionNamed, logNamed;
  } cases[] = {
      {"[SysOption]\r\nPassword=secret\r\n", 0644, 0644, true, true},
      {"[SysOption]\r\nPassword=secret\r\n", 0640, 0604, false, true},
      {"[SysOption]\r\nPassword=secret\r\n", 0604, 0600, true, false},
      // No hash in the file: nothing to hide.
      {"[SysOption]\r\nPolicePortNo=9000\r\n", 0644, 0640, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.optionMode) + " " +
                 std::to_string(c.logMode));
    const test::UmaskScope usual(022);
    const test::TempDir dir;
    test::WriteFileBytes(dir / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=x\r\n");
    test::WriteFileBytes(dir / "Option.ini", c.option);
    const std::filesystem::path log = TLogFile::DailyFileName(dir.Path());
    test::WriteFileBytes(log, "");
    std::filesystem::permissions(dir / "Option.ini", std::filesystem::perms(c.optionMode));
    std::filesystem::permissions(log, std::filesystem::perms(c.logMode));
    single_ = StartUp(dir.Path(), false);
    EXPECT_EQ(test::CurrentUmask(), 027U);
    EXPECT_EQ(test::FileMode(dir / "Option.ini"), c.optionMode);
    const auto notice = [](const std::filesystem::path& file, unsigned mode, const char* holds) {
      return Gbk("文件 " + file.string() + " 可被其他用户读取（权限 0" + std::to_string(mode / 64) +
                 std::to_string(mode / 8 % 8) + std::to_string(mode % 8) + "），其中有" + holds +
                 "；请执行 chmod o-rwx " + file.string() + " 收回其他用户的权限");
    };
    std::vector<std::string> expected;
    if (c.logNamed) expected.push_back(notice(log, c.logMode, "住客资料"));
    if (c.optionNamed) {
      expected.push_back(notice(dir / "Option.ini", c.optionMode, "管理员密码的散列值"));
    }
    EXPECT_EQ(test::LogEntries(single_.LogFile->FileName()), expected);
    single_ = {};
  }
}

TEST_F(HostTest, ALinkedSettingsFileIsNotReadAndTheLogSaysSo) {
  test::WriteFileBytes(dir_ / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=x\r\n");
  test::WriteFileBytes(dir_ / "kept.ini", "[SysOption]\r\nPolicePortNo=9000\r\n");
  std::filesystem::create_symlink(dir_ / "kept.ini", dir_ / "Option.ini");
  single_ = StartUp(dir_.Path(), false);
  EXPECT_EQ(single_.SysOption->PolicePortNo, 8885);
  EXPECT_EQ(
      test::LogEntries(single_.LogFile->FileName()),
      std::vector<std::string>{Gbk(
          "设置文件 " + (dir_ / "Option.ini").string() +
          " 是符号链接：程序不通过链接读写设置，各项设置取默认值。请删除该链接，换成普通文件")});
}

// A data folder (--data-dir, as the services and the desktop entries start the programs) is
// filled when it is installed: a settings file that could not be made there is named at the
// start. A portable folder starts without one and says nothing of it.
TEST_F(HostTest, TheStartNamesASettingsFileMissingFromADataFolder) {
  enum class Settings { kFile, kMissing, kLink, kDanglingLink };
  const std::string linked =
      " 是符号链接：程序不通过链接读写设置，各项设置取默认值。请删除该链接，换成普通文件";
  const std::string missing = " 不存在：各项设置取默认值。请放回设置文件，然后重新启动本程序";
  const struct {
    const char* what;
    bool dataDir;
    Settings settings;
    std::optional<std::string> logged;  // UTF-8, after the settings file's path
  } cases[] = {
      {"data folder, no file", true, Settings::kMissing, missing},
      {"data folder, a file", true, Settings::kFile, std::nullopt},
      {"data folder, a link", true, Settings::kLink, linked},
      {"data folder, a dangling link", true, Settings::kDanglingLink, linked},
      {"portable folder, no file", false, Settings::kMissing, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir dir;
    const std::filesystem::path option = dir / "Option.ini";
    test::WriteFileBytes(dir / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=x\r\n");
    test::WriteFileBytes(dir / "kept.ini", "[SysOption]\r\n");
    if (c.settings == Settings::kFile) test::WriteFileBytes(option, "[SysOption]\r\n");
    if (c.settings == Settings::kLink) std::filesystem::create_symlink(dir / "kept.ini", option);
    if (c.settings == Settings::kDanglingLink) {
      std::filesystem::create_symlink(dir / "gone.ini", option);
    }
    single_ = StartUp(dir.Path(), c.dataDir);
    std::vector<std::string> expected;
    if (c.logged) expected.push_back(Gbk("设置文件 " + option.string() + *c.logged));
    EXPECT_EQ(test::LogEntries(single_.LogFile->FileName()), expected);
    single_ = {};
  }
}

TEST_F(HostTest, OldLogsGoAtTheStartWhenTheyAreKeptShort) {
  test::WriteFileBytes(dir_ / "InitialPassword.ini", "[SysOption]\r\nInitialPassword=x\r\n");
  test::WriteFileBytes(dir_ / "Option.ini", "[SysOption]\r\nLogKeepDays=30\r\n");
  test::WriteFileBytes(dir_ / "20000101.LOG", "old");
  single_ = StartUp(dir_.Path(), false);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "20000101.LOG"));
  EXPECT_EQ(test::LogEntries(single_.LogFile->FileName()),
            std::vector<std::string>{Gbk("已删除 1 个超过 30 天的日志文件（LogKeepDays）")});
  single_ = {};

  // By default every log is kept.
  test::WriteFileBytes(dir_ / "Option.ini", "[SysOption]\r\n");
  test::WriteFileBytes(dir_ / "20000101.LOG", "old");
  single_ = StartUp(dir_.Path(), false);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "20000101.LOG"));
}

TEST_F(HostTest, ListenerOptionsComeFromTheSettingsAndLogToTheLog) {
  single_ = StartUp(dir_.Path(), false);
  ListenerOptions options = SettingsListenerOptions(*single_.SysOption, *single_.LogFile);
  EXPECT_EQ(options.requestTimeout, std::chrono::seconds(60));
  EXPECT_EQ(options.maxConnections, 4096U);
  EXPECT_EQ(options.listenAddress, "0.0.0.0");
  EXPECT_EQ(options.allowedClients, std::nullopt);  // no key: protected mode
  EXPECT_EQ(options.maxConnectionsPerClient, 64U);
  EXPECT_EQ(options.maxWorkers, 16U);
  EXPECT_EQ(options.maxQueuedPerClient, 8U);
  EXPECT_EQ(options.startLine,
            Gbk("Option.ini 中没有 AllowedClients：只接受本机和内网地址（127.0.0.0/8、10.0.0.0/8、"
                "172.16.0.0/12、192.168.0.0/16、169.254.0.0/16）的连接"));
  // The refusal says where the key goes, in the settings file's words.
  EXPECT_EQ(
      ClientFilter(options.allowedClients, options.protectedModeWording).RefusalLine("203.0.113.9"),
      Gbk("拒绝来自 203.0.113.9 的连接：Option.ini 中没有 AllowedClients，只接受本机和内网地址；"
          "要允许它，请在 [SysOption] 中加入 AllowedClients，列出所有可以连接的地址和地址段"
          "（以逗号分隔），例如 AllowedClients=127.0.0.1, 192.168.0.0/16, 203.0.113.9"));

  single_.SysOption->RequestTimeout = -5;
  single_.SysOption->MaxConnections = -1;
  single_.SysOption->ListenAddress = "127.0.0.1";
  single_.SysOption->AllowedClients = "10.0.0.0/8";
  single_.SysOption->MaxConnectionsPerClient = -1;
  single_.SysOption->MaxWorkers = 0;
  single_.SysOption->MaxQueuedPerClient = -3;
  options = SettingsListenerOptions(*single_.SysOption, *single_.LogFile);
  EXPECT_EQ(options.requestTimeout, std::chrono::seconds(0));
  EXPECT_EQ(options.maxConnections, 0U);
  EXPECT_EQ(options.listenAddress, "127.0.0.1");
  EXPECT_EQ(options.allowedClients, "10.0.0.0/8");
  EXPECT_EQ(options.maxConnectionsPerClient, 0U);
  EXPECT_EQ(options.maxWorkers, 0U);
  EXPECT_EQ(options.maxQueuedPerClient, 0U);
  EXPECT_EQ(options.startLine, Gbk("只接受 AllowedClients 所列地址的连接：10.0.0.0/8"));
  ASSERT_TRUE(options.log);
  options.log(Gbk("监听日志"));
  const std::vector<std::string> entries = test::LogEntries(single_.LogFile->FileName());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back(), Gbk("监听日志"));
}

// A port the network cannot bind fails loudly rather than wrapping round to another one.
TEST_F(HostTest, APortNoPortCanHaveIsRefusedWithTheSettingsFile) {
  single_ = StartUp(dir_.Path(), false);
  for (const std::int32_t good : {0, 1, 8885, 65535}) {
    EXPECT_EQ(CheckedPort(good, *single_.SysOption), good);
  }
  for (const std::int32_t bad : {-1, 65536, 0x7FFFFFFF}) {
    try {
      CheckedPort(bad, *single_.SysOption);
      ADD_FAILURE() << bad;
    } catch (const ListenerError& e) {
      EXPECT_EQ(e.what(), Gbk("设置文件 " + single_.SysOption->FileName.string() + " 中的端口号 " +
                              std::to_string(bad) + " 无效：端口号应在 0 到 65535 之间"));
    }
  }
}

}  // namespace
}  // namespace vireo
