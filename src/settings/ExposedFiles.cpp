#include "settings/ExposedFiles.h"

#include <cstdio>
#include <system_error>

#include "platform/Platform.h"
#include "text/Text.h"

namespace vireo {

std::optional<std::string> ReadableByOthersNotice(const std::filesystem::path& file,
                                                  FileHolds holds) {
  const std::optional<std::uint32_t> mode = ReadableByOthers(file);
  if (!mode) return std::nullopt;
  char octal[16];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(*mode));
  const std::string path = GbkFromSystem(file.string());
  return Gbk("文件 ") + path + Gbk(" 可被其他用户读取（权限 ") + octal + Gbk("），其中有") +
         Gbk(holds == FileHolds::kGuestData ? "住客资料" : "管理员密码的散列值") +
         Gbk("；请执行 chmod o-rwx ") + path + Gbk(" 收回其他用户的权限");
}

std::optional<std::string> LinkedSettingsNotice(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_symlink(file, error)) return std::nullopt;
  const std::string path = GbkFromSystem(file.string());
  return Gbk("设置文件 ") + path +
         Gbk(" 是符号链接：程序不通过链接读写设置，各项设置取默认值。请删除该链接，换成普通文件");
}

std::optional<std::string> MissingSettingsNotice(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::symlink_status(file, error).type() !=
      std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  return Gbk("设置文件 ") + GbkFromSystem(file.string()) +
         Gbk(" 不存在：各项设置取默认值。请放回设置文件，然后重新启动本程序");
}

}  // namespace vireo
