#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "settings/IniFile.h"
#include "settings/PasswordHash.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// "harbex" hashed at a low count, so that tests that only carry a stored password along do not
// pay for the full count.
constexpr const char* kHashedHarbex =
    "pbkdf2-sha256$1000$dmlyZW8tdGVzdC1zYWx0IQ==$0NgFTMcwy66KwB0ErHWo/adeoYKZMYhjde/Eb2BcPzU=";

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(content.substr(start, end - start));
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return lines;
}

class SysOptionTest : public ::testing::Test {
 protected:
  TSysOption Loaded(std::optional<std::string> initial = "harbex") const {
    TSysOption option(file_, std::move(initial));
    option.Load();
    return option;
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "Option.ini";
};

TEST_F(SysOptionTest, MissingFileGivesDefaultsAndTheInitialPassword) {
  const TSysOption option = Loaded();
  EXPECT_EQ(option.DoorlockPortNo, 8886);
  EXPECT_EQ(option.PolicePortNo, 8885);
  EXPECT_EQ(option.MemberPortNo, 8883);
  EXPECT_EQ(option.ScanPortNo, 8881);
  EXPECT_EQ(option.DelayMinutes, 0);
  EXPECT_EQ(option.DelayMinutes2, 0);
  EXPECT_FALSE(option.UseNativeDoorlockDb);
  EXPECT_FALSE(option.SaveDoorlockRecord);
  EXPECT_EQ(option.FileName, file_);
  EXPECT_TRUE(option.IsPassword("harbex"));
  EXPECT_FALSE(option.IsPassword("Harbex"));
  EXPECT_FALSE(option.IsPassword(""));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SysOptionTest, LoadsValuesByTheIntegerRules) {
  struct Values {
    std::int32_t doorlock, police, member, scan, delay, delay2;
    bool native, record;
  };
  static const struct {
    const char* content;
    Values expected;
  } cases[] = {
      {"[SysOption]\r\nDoorlockPortNo=9001\r\nPolicePortNo=0x22B5\r\nMemberPortNo=$22B5\r\n"
       "ScanPortNo=-1\r\n[DoorlockOption]\r\nDelayMinutes=-30\r\nDelayMinutes2=45\r\n"
       "UseNativeDoorlockDb=2\r\nSaveDoorlockRecord=1\r\n",
       {9001, 8885, 8885, -1, -30, 45, true, true}},
      {"[SysOption]\r\nDoorlockPortNo=abc\r\nPolicePortNo=\r\nMemberPortNo=1.5\r\n"
       "[DoorlockOption]\r\nDelayMinutes=x\r\nUseNativeDoorlockDb=true\r\n"
       "SaveDoorlockRecord=0\r\n",
       {8886, 8885, 8883, 8881, 0, 0, false, false}},
      {"[sysoption]\npoliceportno = 9000\n[DOORLOCKOPTION]\nusenativedoorlockdb=-1\n",
       {8886, 9000, 8883, 8881, 0, 0, true, false}},
      {"[SysOption]\r\nPolicePortNo=\"9000\"\r\nMemberPortNo='0x22B5'\r\nScanPortNo=\"1\r\n"
       "[DoorlockOption]\r\nDelayMinutes=\"-30\"\r\nSaveDoorlockRecord='1'\r\n",
       {8886, 9000, 8885, 8881, -30, 0, false, true}},
      // The keys of one section are not found in the other.
      {"[DoorlockOption]\r\nPolicePortNo=9000\r\n[SysOption]\r\nDelayMinutes=5\r\n",
       {8886, 8885, 8883, 8881, 0, 0, false, false}},
  };
  for (const auto& c : cases) {
    WriteFileBytes(file_, c.content);
    const TSysOption o = Loaded();
    const Values& e = c.expected;
    EXPECT_EQ(o.DoorlockPortNo, e.doorlock) << c.content;
    EXPECT_EQ(o.PolicePortNo, e.police) << c.content;
    EXPECT_EQ(o.MemberPortNo, e.member) << c.content;
    EXPECT_EQ(o.ScanPortNo, e.scan) << c.content;
    EXPECT_EQ(o.DelayMinutes, e.delay) << c.content;
    EXPECT_EQ(o.DelayMinutes2, e.delay2) << c.content;
    EXPECT_EQ(o.UseNativeDoorlockDb, e.native) << c.content;
    EXPECT_EQ(o.SaveDoorlockRecord, e.record) << c.content;
  }
}

TEST_F(SysOptionTest, ClearPasswordsAreComparedExactly) {
  static const struct {
    std::string stored;  // the Password line
    std::vector<std::string> accepted, refused;
  } cases[] = {
      {"Password=", {""}, {"harbex", " "}},
      {"Password=  secret1  ", {"secret1"}, {"secret", "SECRET1", "  secret1  ", "harbex"}},
      {"Password=" + Gbk("密码"), {Gbk("密码")}, {"密码", "harbex"}},
      {"Password=\"x\"", {"x"}, {"\"x\"", "harbex"}},
      {"Password=' x '", {" x "}, {"' x '", "x"}},
      {"Password=\"\"", {""}, {"\"\"", "harbex"}},
      {"Password=\"x'", {"\"x'"}, {"x"}},
      // Not quite the hashed form: a clear password that happens to look like one.
      {"Password=pbkdf2-sha256$0$x$y", {"pbkdf2-sha256$0$x$y"}, {"harbex", ""}},
  };
  for (const auto& c : cases) {
    WriteFileBytes(file_, "[SysOption]\r\n" + c.stored + "\r\n");
    const TSysOption option = Loaded();
    for (const auto& entry : c.accepted) EXPECT_TRUE(option.IsPassword(entry)) << c.stored;
    for (const auto& entry : c.refused) EXPECT_FALSE(option.IsPassword(entry)) << c.stored;
  }
}

TEST_F(SysOptionTest, ChangedPasswordIsSavedOnlyHashed) {
  WriteFileBytes(file_, "[SysOption]\r\nPassword=secret1\r\n");
  TSysOption option = Loaded();
  ASSERT_TRUE(option.IsPassword("secret1"));

  const std::string fresh = Gbk("新密码9");
  option.SetPassword(fresh);
  EXPECT_TRUE(IsHashedForm(option.Password));
  option.Save();

  const std::string content = ReadFileBytes(file_);
  EXPECT_EQ(content.find("secret1"), std::string::npos) << content;
  EXPECT_EQ(content.find(fresh), std::string::npos) << content;
  const auto stored = IniFile(file_).Read("SysOption", "Password");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, option.Password);
  EXPECT_FALSE(option.IsPassword("secret1"));

  // A restart reads the hashed form back.
  const TSysOption restarted = Loaded();
  EXPECT_TRUE(restarted.IsPassword(fresh));
  EXPECT_FALSE(restarted.IsPassword("secret1"));
  EXPECT_FALSE(restarted.IsPassword("harbex"));
}

TEST_F(SysOptionTest, SaveCreatesTheFileFromMemoryInTableOrder) {
  TSysOption option = Loaded();
  option.Save();  // the initial password, still clear, goes out hashed

  const std::vector<std::string> lines = Lines(ReadFileBytes(file_));
  ASSERT_EQ(lines.size(), 11u);
  const std::string prefix = "Password=";
  ASSERT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
  const std::string stored = lines[1].substr(prefix.size());
  EXPECT_TRUE(IsHashedForm(stored)) << stored;
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$600000$", 0), 0u) << stored;

  const std::vector<std::string> expected = {
      "[SysOption]",       "Password=" + stored,    "DoorlockPortNo=8886",  "PolicePortNo=8885",
      "MemberPortNo=8883", "ScanPortNo=8881",       "[DoorlockOption]",     "DelayMinutes=0",
      "DelayMinutes2=0",   "UseNativeDoorlockDb=0", "SaveDoorlockRecord=0",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ReadFileBytes(file_).substr(ReadFileBytes(file_).size() - 2), "\r\n");
  EXPECT_TRUE(Loaded(std::nullopt).IsPassword("harbex"));
}

TEST_F(SysOptionTest, SaveWritesHeldValuesAndKeepsOtherLines) {
  WriteFileBytes(file_, "; site settings\r\n[SysOption]\r\nPassword=" + std::string(kHashedHarbex) +
                            "\r\nPolicePortNo=9000\r\n\r\n[DoorlockOption]\r\nPortName=COM3\r\n"
                            "DelayMinutes=0x0A\r\n");
  TSysOption option = Loaded();
  EXPECT_EQ(option.PolicePortNo, 9000);
  EXPECT_EQ(option.DelayMinutes, 10);

  // Edited by hand while running: the next Save puts back what was loaded.
  IniFile(file_).WriteString("DoorlockOption", "DelayMinutes", "15");
  option.UseNativeDoorlockDb = true;
  option.Save();

  EXPECT_EQ(ReadFileBytes(file_),
            "; site settings\r\n[SysOption]\r\nPassword=" + std::string(kHashedHarbex) +
                "\r\nPolicePortNo=9000\r\nDoorlockPortNo=8886\r\nMemberPortNo=8883\r\n"
                "ScanPortNo=8881\r\n\r\n[DoorlockOption]\r\nPortName=COM3\r\n"
                "DelayMinutes=10\r\nDelayMinutes2=0\r\nUseNativeDoorlockDb=1\r\n"
                "SaveDoorlockRecord=0\r\n");
  const TSysOption restarted = Loaded();
  EXPECT_EQ(restarted.PolicePortNo, 9000);
  EXPECT_EQ(restarted.DoorlockPortNo, 8886);
  EXPECT_TRUE(restarted.UseNativeDoorlockDb);
}

TEST_F(SysOptionTest, ListenerLimitsAreReadAndLeftAsTheyAreBySave) {
  static const struct {
    std::string content;
    std::int32_t timeout, cap, perClient, workers, queued;
    std::string address;
    std::optional<std::string> allowed;  // none: the key is missing (protected mode)
  } cases[] = {
      {"", 60, 4096, 64, 16, 8, "0.0.0.0", std::nullopt},
      {"[SysOption]\r\nRequestTimeout=0x1E\r\nMaxConnections=-1\r\nListenAddress= 127.0.0.1 "
       "\r\nAllowedClients=10.0.0.0/8, 192.168.1.20\r\nMaxConnectionsPerClient=0\r\n"
       "MaxWorkers=4\r\nMaxQueuedPerClient=2\r\n",
       30, -1, 0, 4, 2, "127.0.0.1", "10.0.0.0/8, 192.168.1.20"},
      {"[SysOption]\r\nRequestTimeout=abc\r\nMaxConnections=\r\nListenAddress=\r\n"
       "AllowedClients=\r\n",
       60, 4096, 64, 16, 8, "", ""},
      {"[DoorlockOption]\r\nAllowedClients=10.0.0.0/8\r\n", 60, 4096, 64, 16, 8, "0.0.0.0",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFileBytes(file_, c.content);
    const TSysOption option = Loaded();
    EXPECT_EQ(option.RequestTimeout, c.timeout);
    EXPECT_EQ(option.MaxConnections, c.cap);
    EXPECT_EQ(option.MaxConnectionsPerClient, c.perClient);
    EXPECT_EQ(option.MaxWorkers, c.workers);
    EXPECT_EQ(option.MaxQueuedPerClient, c.queued);
    EXPECT_EQ(option.ListenAddress, c.address);
    EXPECT_EQ(option.AllowedClients, c.allowed);
    option.Save();
    EXPECT_EQ(ReadFileBytes(file_).find("RequestTimeout") != std::string::npos,
              c.content.find("RequestTimeout") != std::string::npos);
    const TSysOption restarted = Loaded();
    EXPECT_EQ(restarted.MaxConnections, c.cap);
    EXPECT_EQ(restarted.AllowedClients, c.allowed) << "Save neither adds nor drops the key";
  }
}

TEST_F(SysOptionTest, LogKeepingIsReadByTheIntegerRules) {
  static const struct {
    std::string content;
    std::int32_t keepDays;
    bool guestData;
  } cases[] = {
      {"", 0, true},
      {"[SysOption]\r\nLogKeepDays=30\r\nLogGuestData=0\r\n", 30, false},
      {"[sysoption]\r\nlogkeepdays=0x1E\r\nlogguestdata=2\r\n", 30, true},
      {"[SysOption]\r\nLogKeepDays=thirty\r\nLogGuestData=no\r\n", 0, true},
      {"[SysOption]\r\nLogKeepDays=-1\r\nLogGuestData=\r\n", -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFileBytes(file_, c.content);
    const TSysOption option = Loaded();
    EXPECT_EQ(option.LogKeepDays, c.keepDays);
    EXPECT_EQ(option.LogGuestData, c.guestData);
  }
}

// The codes go to the front desk as they stand, so only plain decimal numbers in range are
// taken; anything else keeps the default and says so once, naming key, value and default.
TEST_F(SysOptionTest, PoliceOptionsTakeDecimalCodesInRangeAndNameTheOthers) {
  const auto notice = [](const char* keyValue, const char* expected, int fallback) {
    return Gbk("Option.ini 中 [PoliceOption] 的 ") + keyValue + Gbk(" 不可用：应为 ") +
           Gbk(expected) + Gbk("，按默认值 ") + std::to_string(fallback) + Gbk(" 处理");
  };
  const char* const kCode = "1 到 9999 之间的十进制数";
  const struct {
    std::string content;
    std::int32_t foreignName;
    std::int32_t permit;
    std::int32_t foreign;
    std::vector<std::string> notices;
  } cases[] = {
      {"", 0, 11, 11, {}},
      {"[PoliceOption]\r\n", 0, 11, 11, {}},
      {"[PoliceOption]\r\nForeignName=1\r\nPermitCardTypeID=14\r\nForeignCardTypeID=9999\r\n",
       1,
       14,
       9999,
       {}},
      {"[policeoption]\r\nforeignname=0\r\npermitcardtypeid=1\r\nforeigncardtypeid=0014\r\n",
       0,
       1,
       14,
       {}},
      {"[PoliceOption]\r\nPermitCardTypeID= 23 \r\n", 0, 23, 11, {}},
      {"[PoliceOption]\r\nForeignName=2\r\nPermitCardTypeID=0\r\nForeignCardTypeID=10000\r\n",
       0,
       11,
       11,
       {notice("ForeignName=2", "0 或 1", 0), notice("PermitCardTypeID=0", kCode, 11),
        notice("ForeignCardTypeID=10000", kCode, 11)}},
      {"[PoliceOption]\r\nForeignName=\r\nPermitCardTypeID=0x0E\r\nForeignCardTypeID=-14\r\n",
       0,
       11,
       11,
       {notice("ForeignName=", "0 或 1", 0), notice("PermitCardTypeID=0x0E", kCode, 11),
        notice("ForeignCardTypeID=-14", kCode, 11)}},
      {"[PoliceOption]\r\nPermitCardTypeID=+14\r\nForeignCardTypeID=99999999999999999999\r\n",
       0,
       11,
       11,
       {notice("PermitCardTypeID=+14", kCode, 11),
        notice("ForeignCardTypeID=99999999999999999999", kCode, 11)}},
      {"[PoliceOption]\r\nPermitCardTypeID=9999999999\r\nForeignCardTypeID=0\r\n",
       0,
       11,
       11,
       {notice("PermitCardTypeID=9999999999", kCode, 11),
        notice("ForeignCardTypeID=0", kCode, 11)}},
      {"[PoliceOption]\r\nPermitCardTypeID=1 4\r\nForeignCardTypeID=护照\r\n",
       0,
       11,
       11,
       {notice("PermitCardTypeID=1 4", kCode, 11),
        Gbk("Option.ini 中 [PoliceOption] 的 ") + "ForeignCardTypeID=" + Gbk("护照") +
            Gbk(" 不可用：应为 ") + Gbk(kCode) + Gbk("，按默认值 11 处理")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFileBytes(file_, Gbk(c.content));
    const TSysOption option = Loaded();
    EXPECT_EQ(option.ForeignName, c.foreignName);
    EXPECT_EQ(option.PermitCardTypeID, c.permit);
    EXPECT_EQ(option.ForeignCardTypeID, c.foreign);
    EXPECT_EQ(option.PoliceOptionNotices, c.notices);
  }
}

TEST_F(SysOptionTest, UnwritableFileRaisesWithItsPath) {
  WriteFileBytes(dir_ / "file-is-a-dir", "x");
  const std::filesystem::path path = dir_ / "file-is-a-dir" / "Option.ini";
  TSysOption option(path, "harbex");
  option.Load();
  option.Password = kHashedHarbex;
  try {
    option.Save();
    ADD_FAILURE() << "Save did not fail";
  } catch (const IniWriteError& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.string());
  }
}

// The settings file as it was, not the first bytes of a new one: were the Password key lost,
// the installation's initial password would open the program again.
TEST_F(SysOptionTest, PasswordChangeOnAFullDiskKeepsTheFile) {
  const std::string before = "[SysOption]\r\nPassword=" + std::string(kHashedHarbex) +
                             "\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nPortName=COM3\r\n";
  WriteFileBytes(file_, before);
  const int failed = test::RunWithFileSizeLimit(16, [this] {
    TSysOption option = Loaded("initial");
    option.SetPassword("new");
    try {
      option.Save();
      return 0;
    } catch (const IniWriteError&) {
      return 1;
    }
  });
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(ReadFileBytes(file_), before);
  const TSysOption restarted = Loaded("initial");
  EXPECT_TRUE(restarted.IsPassword("harbex"));
  EXPECT_FALSE(restarted.IsPassword("initial"));
  EXPECT_EQ(restarted.PolicePortNo, 9000);
}

// Fails the write of one chosen key, as a full disk or a file locked by another program would.
class FailingIniFile : public IniFile {
 public:
  FailingIniFile(std::filesystem::path path, std::string failingKey)
      : IniFile(std::move(path)), failingKey_(std::move(failingKey)) {}

  void WriteString(std::string_view section, std::string_view key,
                   std::string_view value) override {
    written.emplace_back(key);
    if (key == failingKey_) throw IniWriteError("Unable to write to " + FileName().string());
    IniFile::WriteString(section, key, value);
  }

  std::vector<std::string> written;

 private:
  std::string failingKey_;
};

TEST_F(SysOptionTest, SaveStopsAtTheFailingKey) {
  WriteFileBytes(file_,
                 "[SysOption]\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nDelayMinutes=7\r\n");
  TSysOption option = Loaded();
  option.Password = kHashedHarbex;
  option.DoorlockPortNo = 1111;
  option.PolicePortNo = 2222;
  option.DelayMinutes = 3333;

  FailingIniFile ini(file_, "PolicePortNo");
  EXPECT_THROW(option.SaveTo(ini), IniWriteError);
  EXPECT_EQ(ini.written, (std::vector<std::string>{"Password", "DoorlockPortNo", "PolicePortNo"}));
  EXPECT_EQ(ReadFileBytes(file_),
            "[SysOption]\r\nPolicePortNo=9000\r\nPassword=" + std::string(kHashedHarbex) +
                "\r\nDoorlockPortNo=1111\r\n[DoorlockOption]\r\n"
                "DelayMinutes=7\r\n");
}

TEST_F(SysOptionTest, SaveWritesTheNineKeysInTableOrder) {
  TSysOption option = Loaded();
  option.Password = kHashedHarbex;
  FailingIniFile ini(file_, "");
  option.SaveTo(ini);
  EXPECT_EQ(ini.written,
            (std::vector<std::string>{"Password", "DoorlockPortNo", "PolicePortNo", "MemberPortNo",
                                      "ScanPortNo", "DelayMinutes", "DelayMinutes2",
                                      "UseNativeDoorlockDb", "SaveDoorlockRecord"}));
}

TEST_F(SysOptionTest, WithoutInitialPasswordNothingPassesUntilOneIsSet) {
  TSysOption option = Loaded(std::nullopt);
  EXPECT_FALSE(option.HasPassword());
  EXPECT_FALSE(option.IsPassword(""));
  EXPECT_FALSE(option.IsPassword("harbex"));

  option.Save();  // leaves the password out rather than inventing one
  EXPECT_EQ(IniFile(file_).Read("SysOption", "Password"), std::nullopt);
  EXPECT_EQ(IniFile(file_).Read("SysOption", "PolicePortNo"), "8885");

  WriteFileBytes(file_, "[SysOption]\r\nPassword=\r\n");
  EXPECT_TRUE(Loaded(std::nullopt).IsPassword(""));

  option.SetPassword("harbex");
  EXPECT_TRUE(option.HasPassword());
  EXPECT_TRUE(option.IsPassword("harbex"));
}

TEST(InitialPassword, ReadFromTheInstallationFile) {
  static const struct {
    std::optional<std::string> content;  // no file when empty
    std::optional<std::string> password;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"[SysOption]\r\nInitialPassword=harbex\r\n", "harbex"},
      {"[sysoption]\ninitialpassword = " + Gbk("初始") + " \n", Gbk("初始")},
      {"[SysOption]\r\nInitialPassword=\r\n", std::nullopt},
      {"[Other]\r\nInitialPassword=harbex\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    if (c.content) WriteFileBytes(dir / "InitialPassword.ini", *c.content);
    bool found = !c.password;
    EXPECT_EQ(ReadInitialPassword(dir.Path(), &found), c.password);
    EXPECT_EQ(found, c.password.has_value());

    // Straight into the settings: without an initial password no entry passes.
    TSysOption option(dir / "Option.ini", ReadInitialPassword(dir.Path()));
    option.Load();
    EXPECT_EQ(option.HasPassword(), c.password.has_value());
    EXPECT_FALSE(option.IsPassword(""));
    if (c.password) {
      EXPECT_TRUE(option.IsPassword(*c.password));
    }
  }
}

TEST(InitialPassword, ShippedFileHoldsHarbex) {
  EXPECT_EQ(ReadInitialPassword(VIREO_RESOURCE_DIR), "harbex");
}

}  // namespace
}  // namespace vireo
