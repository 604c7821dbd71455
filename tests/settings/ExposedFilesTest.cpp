#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "TempDir.h"
#include "settings/ExposedFiles.h"
#include "text/Text.h"

namespace vireo {
namespace {

TEST(ExposedFiles, NamesAFileOthersMayReadAndWhatToDo) {
  test::TempDir dir;
  const auto file = dir / "Client.db";
  test::WriteFileBytes(file, "x");
  static const struct {
    unsigned mode;
    FileHolds holds;
    std::optional<std::string> line;  // UTF-8, "<path>" for the file's path
  } cases[] = {
      {0644, FileHolds::kGuestData,
       "文件 <path> 可被其他用户读取（权限 0644），其中有住客资料；请执行 chmod o-rwx <path> "
       "收回其他用户的权限"},
      {0604, FileHolds::kPasswordHash,
       "文件 <path> 可被其他用户读取（权限 0604），其中有管理员密码的散列值；请执行 chmod o-rwx "
       "<path> 收回其他用户的权限"},
      {0640, FileHolds::kGuestData, std::nullopt},
      {0600, FileHolds::kGuestData, std::nullopt},
      {0603, FileHolds::kGuestData, std::nullopt},  // others may write but not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::filesystem::permissions(file, std::filesystem::perms(c.mode));
    std::optional<std::string> expected = c.line;
    if (expected) {
      for (std::size_t at; (at = expected->find("<path>")) != std::string::npos;) {
        expected->replace(at, 6, file.string());
      }
      expected = Gbk(*expected);
    }
    EXPECT_EQ(ReadableByOthersNotice(file, c.holds), expected);
  }
}

TEST(ExposedFiles, SaysNothingOfWhatIsNoRegularFileOfItsOwn) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "target", "x");
  std::filesystem::permissions(dir / "target", std::filesystem::perms(0644));
  std::filesystem::create_symlink(dir / "target", dir / "link");
  for (const char* name : {"missing", "link"}) {
    EXPECT_EQ(ReadableByOthersNotice(dir / name, FileHolds::kGuestData), std::nullopt) << name;
  }
}

TEST(ExposedFiles, SaysWhenTheSettingsFileIsALink) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "kept.ini", "[SysOption]\r\n");
  EXPECT_EQ(LinkedSettingsNotice(dir / "Option.ini"), std::nullopt);
  std::filesystem::copy_file(dir / "kept.ini", dir / "Option.ini");
  EXPECT_EQ(LinkedSettingsNotice(dir / "Option.ini"), std::nullopt);
  std::filesystem::remove(dir / "Option.ini");
  std::filesystem::create_symlink(dir / "kept.ini", dir / "Option.ini");
  EXPECT_EQ(LinkedSettingsNotice(dir / "Option.ini"),
            Gbk("设置文件 " + (dir / "Option.ini").string() +
                " 是符号链接：程序不通过链接读写设置，各项设置取默认值。请删除该链接，换成普通文件"));
}

}  // namespace
}  // namespace vireo
