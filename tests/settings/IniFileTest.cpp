#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "settings/IniFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

class IniFileTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(std::string_view content) {
    WriteFileBytes(file_, content);
    return file_;
  }
  std::string Content() const { return ReadFileBytes(file_); }
  // The names in the folder, sorted: a write must leave nothing of its own behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  std::filesystem::path file_ = dir_ / "Option.ini";
};

TEST_F(IniFileTest, ReadsValuesByProfileRules) {
  static const struct {
    const char* content;
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"[SysOption]\r\nPolicePortNo=9000\r\n", "SysOption", "PolicePortNo", "9000"},
      {"[sysoption]\npoliceportno=9000\n", "SysOption", "PolicePortNo", "9000"},
      {"[SYSOPTION]\nPOLICEPORTNO=9000", "SysOption", "PolicePortNo", "9000"},
      {"  [ SysOption ]  \n \t Key \t=\t  a b \t \n", "SysOption", "Key", "a b"},
      {"[S]\nKey=a=b\n", "S", "Key", "a=b"},
      {"[S]\nKey=\n", "S", "Key", ""},
      {"[S]\nKey=   \n", "S", "Key", ""},
      {"[S]\nKey\n", "S", "Key", std::nullopt},
      {"[S]\n;Key=1\n", "S", "Key", std::nullopt},
      {"Key=1\n[S]\n", "S", "Key", std::nullopt},
      {"[T]\nKey=1\n[S]\nOther=2\n", "S", "Key", std::nullopt},
      {"[S]\nKey=1\n", "T", "Key", std::nullopt},
      {"[S]\nKey=first\nkey=second\n", "S", "Key", "first"},
      {"[S]\nOther=1\n[s]\nKey=late\n", "S", "Key", std::nullopt},
      {"[S]\r\n\r\n; note\r\nloose text\r\nKey=after\r\n", "S", "Key", "after"},
      // The trail byte of a double-byte character is no letter: \x81\x41 and \x81\x61 differ.
      {"[S]\n\x81\x41=1\n", "S", "\x81\x61", std::nullopt},
      {"[S]\n\x81\x41=1\n", "s", "\x81\x41", "1"},
      // ... nor a bracket: \xB0\x5D is one character, not "\xB0]".
      {"[\xB0\x5D]\nKey=1\n", "\xB0\x5D", "Key", "1"},
      {"[\xB0\x5D]\nKey=1\n", "\xB0", "Key", std::nullopt},
  };
  for (const auto& c : cases) {
    Write(c.content);
    EXPECT_EQ(IniFile(file_).Read(c.section, c.key), c.value) << c.content;
  }
}

TEST_F(IniFileTest, MissingFileOrFolderGivesDefaults) {
  for (const auto& path : {dir_ / "none.ini", dir_.Path()}) {
    const IniFile ini(path);
    EXPECT_EQ(ini.Read("S", "Key"), std::nullopt);
    EXPECT_EQ(ini.ReadString("S", "Key", "COM1"), "COM1");
    EXPECT_EQ(ini.ReadInteger("S", "Key", 8885), 8885);
    EXPECT_TRUE(ini.ReadBool("S", "Key", true));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.ini"));
}

TEST_F(IniFileTest, ReadsIntegersAndYesNo) {
  static const struct {
    const char* value;
    std::int32_t integer;  // with the default 8885
    bool yes;              // with the default no
  } cases[] = {
      {"9000", 9000, true},  {"0x22B5", 8885, true}, {"0X22b5", 8885, true},
      {"$22B5", 8885, true}, {"-30", -30, true},     {"+5", 5, true},
      {"0", 0, false},       {"2", 2, true},         {"abc", 8885, false},
      {"true", 8885, false}, {"", 8885, false},      {"12abc", 8885, false},
      {"1.5", 8885, false},  {"0x", 8885, false},    {"4294967296", 8885, false},
  };
  for (const auto& c : cases) {
    Write(std::string("[S]\r\nKey = ") + c.value + " \r\n");
    const IniFile ini(file_);
    EXPECT_EQ(ini.ReadInteger("S", "Key", 8885), c.integer) << c.value;
    EXPECT_EQ(ini.ReadBool("S", "Key", false), c.yes) << c.value;
  }
  Write("[S]\r\nKey=true\r\n");
  EXPECT_TRUE(IniFile(file_).ReadBool("S", "Key", true));
}

TEST_F(IniFileTest, ReadsAtMost2047Bytes) {
  const std::string gbkChar = Gbk("中");
  static const struct {
    std::size_t ascii;
    bool endsInWideChar;
    std::size_t expected;
  } cases[] = {
      {2047, false, 2047},
      {3000, false, 2047},
      {2045, true, 2047},  // the double-byte character fits whole
      {2046, true, 2046},  // it would be cut in half, so it goes
  };
  for (const auto& c : cases) {
    const std::string value = std::string(c.ascii, 'x') + (c.endsInWideChar ? gbkChar : "");
    Write("[S]\r\nKey=" + value + "\r\n");
    const auto read = IniFile(file_).Read("S", "Key");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value.substr(0, c.expected)) << c.ascii;
  }
}

// As the Windows profile functions read them: one pair of matching quotation marks around the
// whole value goes, before the length limit.
TEST_F(IniFileTest, ReadsQuotedValuesWithoutTheirQuotes) {
  const std::string gbk = Gbk("中文");
  const struct {
    std::string value;  // as it stands after the "="
    std::string read;
  } cases[] = {
      {"\"9000\"", "9000"},
      {"'9000'", "9000"},
      {"  \" a b \"  ", " a b "},
      {"\"\"", ""},
      {"''", ""},
      {"\"a\"b\"", "a\"b"},
      {"\"\"x\"\"", "\"x\""},
      {"'\"x\"'", "\"x\""},
      {"\"" + gbk + "\"", gbk},
      // no matching pair around the whole value: kept as it stands
      {"\"", "\""},
      {"'", "'"},
      {"\"x'", "\"x'"},
      {"'x\"", "'x\""},
      {"\"x", "\"x"},
      {"x\"", "x\""},
      {"a\"b\"", "a\"b\""},
      // the limit counts the value without its quotes
      {"\"" + std::string(2047, 'x') + "\"", std::string(2047, 'x')},
      {"\"" + std::string(3000, 'x') + "\"", std::string(2047, 'x')},
  };
  for (const auto& c : cases) {
    Write("[S]\r\nKey=" + c.value + "\r\n");
    EXPECT_EQ(IniFile(file_).Read("S", "Key"), c.read) << c.value.substr(0, 20);
  }

  Write("[S]\r\nPort=\"9000\"\r\nHex='0x22B5'\r\nHalf=\"9000\r\nYes=\"1\"\r\n");
  const IniFile ini(file_);
  EXPECT_EQ(ini.ReadInteger("S", "Port", 8885), 9000);
  EXPECT_EQ(ini.ReadInteger("S", "Hex", 0), 8885);
  EXPECT_EQ(ini.ReadInteger("S", "Half", 8885), 8885);
  EXPECT_TRUE(ini.ReadBool("S", "Yes", false));
}

TEST_F(IniFileTest, WritesOneKeyAndKeepsEveryOtherByte) {
  static const struct {
    std::optional<std::string> before;  // no file when empty
    const char* section;
    const char* key;
    std::string after;
  } cases[] = {
      {std::nullopt, "S", "K", "[S]\r\nK=v\r\n"},
      {"", "S", "K", "[S]\r\nK=v\r\n"},
      // a new section goes at the end
      {"; head\r\n[A]\r\nx=1\r\n", "S", "K", "; head\r\n[A]\r\nx=1\r\n[S]\r\nK=v\r\n"},
      {"[A]\nx=1\n\n", "S", "K", "[A]\nx=1\n\n[S]\r\nK=v\r\n"},
      {"[A]\r\nx=1", "S", "K", "[A]\r\nx=1\r\n[S]\r\nK=v\r\n"},
      // a key that is there has its line replaced, its line end kept
      {"[S]\nK=old\n;c\n", "S", "K", "[S]\nK=v\n;c\n"},
      {"[s]\r\n  k = old \r\n", "S", "K", "[s]\r\nK=v\r\n"},
      {"[S]\r\nK=old", "S", "K", "[S]\r\nK=v"},
      {"[S]\r\nK=\r\nK=dup\r\n", "S", "K", "[S]\r\nK=v\r\nK=dup\r\n"},
      {"[S]\r\nx=1\r\n[S]\r\nK=2\r\n", "S", "K", "[S]\r\nx=1\r\nK=v\r\n[S]\r\nK=2\r\n"},
      // a new key goes after the section's last key line
      {"[S]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "S", "K", "[S]\r\nx=1\r\nK=v\r\n\r\n[B]\r\ny=2\r\n"},
      {"[S]\r\nx=1\r\n; about B\r\n[B]\r\n", "S", "K", "[S]\r\nx=1\r\nK=v\r\n; about B\r\n[B]\r\n"},
      {"[A]\n[S]\n[B]\n", "S", "K", "[A]\n[S]\nK=v\r\n[B]\n"},
      {"[S]\r\nx=1", "S", "K", "[S]\r\nx=1\r\nK=v\r\n"},
      {"[S]", "S", "K", "[S]\r\nK=v\r\n"},
      {"[S]\r\n;K=old\r\nx=1\r\n", "S", "K", "[S]\r\n;K=old\r\nx=1\r\nK=v\r\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    if (c.before) Write(*c.before);
    IniFile(file_).WriteString(c.section, c.key, "v");
    EXPECT_EQ(Content(), c.after) << c.before.value_or("(no file)");
  }
}

TEST_F(IniFileTest, ForeignLinesSurviveWrites) {
  const std::string before = "\xEF\xBB\xBF; comment \t\r\nloose\n[SysOption]  ; trailing\r\n" +
                             Gbk("备注=中文") + "\r\n  Key=old  \n\n[DoorlockOption]\r\n" +
                             "PortName=COM3\r\n\t\r\n; end without newline";
  Write(before);
  IniFile ini(file_);
  ini.WriteString("SysOption", "Key", "new");
  ini.WriteInteger("DoorlockOption", "DelayMinutes", -30);
  ini.WriteBool("Other", "Flag", true);
  EXPECT_EQ(Content(), "\xEF\xBB\xBF; comment \t\r\nloose\n[SysOption]  ; trailing\r\n" +
                           Gbk("备注=中文") + "\r\nKey=new\n\n[DoorlockOption]\r\n" +
                           "PortName=COM3\r\nDelayMinutes=-30\r\n\t\r\n; end without newline" +
                           "\r\n[Other]\r\nFlag=1\r\n");
  EXPECT_EQ(ini.Read("SysOption", Gbk("备注")), Gbk("中文"));
}

TEST_F(IniFileTest, RoundTripsGbkAndWrittenNumbers) {
  IniFile ini(file_);
  const std::string value = Gbk("泓泰 kt316 公安接口");
  ini.WriteString(Gbk("设置"), Gbk("名称"), value);
  ini.WriteInteger("S", "Negative", INT32_MIN);
  ini.WriteBool("S", "No", false);
  EXPECT_EQ(ini.Read(Gbk("设置"), Gbk("名称")), value);
  EXPECT_EQ(ini.ReadInteger("S", "Negative", 0), INT32_MIN);
  EXPECT_EQ(ini.Read("S", "No"), "0");
  EXPECT_FALSE(ini.ReadBool("S", "No", true));
}

TEST_F(IniFileTest, UnwritablePathRaisesWithThePath) {
  WriteFileBytes(dir_ / "file-is-a-dir", "x");
  std::filesystem::create_directory(dir_ / "dir-is-the-file");
  for (const auto& path : {dir_ / "file-is-a-dir" / "Option.ini", dir_ / "dir-is-the-file",
                           dir_ / "no-such-folder" / "Option.ini"}) {
    IniFile ini(path);
    try {
      ini.WriteString("S", "K", "v");
      ADD_FAILURE() << "no error for " << path;
    } catch (const IniWriteError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.string());
    }
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "file-is-a-dir"), "x");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "dir-is-the-file"));
}

TEST_F(IniFileTest, FileWithoutPermissionIsLeftAlone) {
  using std::filesystem::perms;
  // Write-only too: a file that cannot be read must not be replaced by the one key.
  for (const perms mode : {perms::owner_read, perms::owner_write}) {
    std::filesystem::remove(file_);
    Write("[S]\r\nK=old\r\nOther=1\r\n");
    std::filesystem::permissions(file_, mode);
    {
      const test::UnprivilegedScope user(dir_.Path());
      EXPECT_THROW(IniFile(file_).WriteString("S", "K", "new"), IniWriteError);
    }
    std::filesystem::permissions(file_, perms::owner_read | perms::owner_write);
    EXPECT_EQ(Content(), "[S]\r\nK=old\r\nOther=1\r\n");
  }
}

// A write that cannot be finished must not cost the keys that are already in the file.
TEST_F(IniFileTest, FailedWriteLeavesTheFileByteForByte) {
  using std::filesystem::perms;
  const std::string before = "[SysOption]\r\nPassword=" + std::string(300, 'h') +
                             "\r\nPolicePortNo=9000\r\n[DoorlockOption]\r\nPortName=COM3\r\n";
  const std::string message = "Unable to write to " + file_.string();
  // 0: failed with the error that the dialogs show; 1: did not fail; 2: failed otherwise.
  const std::function<int()> write = [&] {
    try {
      IniFile(file_).WriteString("SysOption", "MemberPortNo", "8883");
      return 1;
    } catch (const IniWriteError& error) {
      return error.what() == message ? 0 : 2;
    }
  };
  const struct {
    const char* what;
    std::function<int()> run;
  } cases[] = {
      {"disk full before the first line", [&] { return test::RunWithFileSizeLimit(16, write); }},
      {"disk full before the last line",
       [&] { return test::RunWithFileSizeLimit(before.size(), write); }},
      {"folder without write permission",
       [&] {
         std::filesystem::permissions(dir_.Path(), perms::owner_read | perms::owner_exec);
         const test::UnprivilegedScope user(dir_.Path());
         return write();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(before);
    EXPECT_EQ(c.run(), 0);
    std::filesystem::permissions(dir_.Path(), perms::owner_all);
    EXPECT_EQ(Content(), before);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Option.ini"});
  }
}

TEST_F(IniFileTest, WriteKeepsPermissions) {
  using std::filesystem::perms;
  Write("[S]\r\nK=old\r\n");
  const perms mode = perms::owner_read | perms::owner_write | perms::group_read;
  std::filesystem::permissions(file_, mode);
  IniFile(file_).WriteString("S", "K", "new");
  EXPECT_EQ(Content(), "[S]\r\nK=new\r\n");
  EXPECT_EQ(std::filesystem::status(file_).permissions(), mode);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Option.ini"});

  // An existing file keeps its mode, also one that others may read.
  std::filesystem::permissions(file_, mode | perms::others_read);
  IniFile(file_).WriteString("S", "K", "again");
  EXPECT_EQ(test::FileMode(file_), 0644U);
}

// The file holds the password's hash: a new one is the owner's and the group's, whatever the
// process's mask.
TEST_F(IniFileTest, NewFileIsNotReadableByOthers) {
  const test::UmaskScope usual(022);
  IniFile(file_).WriteString("S", "K", "v");
  EXPECT_EQ(test::FileMode(file_), 0640U);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Option.ini"});
}

// A link planted in the file's place is neither read nor written through: what it points to
// stays as it was, and the link stays too (the write fails).
TEST_F(IniFileTest, ALinkInTheFilesPlaceIsNotFollowed) {
  const auto elsewhere = dir_ / "elsewhere.ini";
  WriteFileBytes(elsewhere, "[S]\r\nK=target\r\n");
  std::filesystem::create_symlink(elsewhere, file_);

  const IniFile ini(file_);
  EXPECT_EQ(ini.Read("S", "K"), std::nullopt);
  EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
  EXPECT_THROW(IniFile(file_).WriteString("S", "K", "written"), IniWriteError);
  EXPECT_EQ(ReadFileBytes(elsewhere), "[S]\r\nK=target\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Option.ini", "elsewhere.ini"}));
}

}  // namespace
}  // namespace vireo
