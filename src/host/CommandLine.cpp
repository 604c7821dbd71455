#include "host/CommandLine.h"

#include <string_view>
#include <system_error>
#include <utility>

#include "Version.h"
#include "platform/Platform.h"

namespace vireo {
namespace {

constexpr std::string_view kDataDir = "--data-dir";

CommandLine Error(std::string text) {
  CommandLine line;
  line.action = CommandLine::Action::kError;
  line.error = std::move(text);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool haveDataDir = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (argument == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    std::string_view value;
    if (argument == kDataDir) {
      if (i + 1 >= argc) return Error("--data-dir 后面缺少数据文件夹");
      value = argv[++i];
    } else if (argument.starts_with("--data-dir=")) {
      value = argument.substr(kDataDir.size() + 1);
    } else if (!argument.empty() && argument.front() == '-') {
      return Error("未知的选项 " + std::string(argument));
    } else {
      return Error("多余的参数 " + std::string(argument));
    }
    if (haveDataDir) return Error("--data-dir 只能给一次");
    if (value.empty()) return Error("--data-dir 的数据文件夹为空");
    haveDataDir = true;
    line.dataDir = std::filesystem::path(value);
  }
  return line;
}

std::string UsageText(const char* name) {
  return std::string("用法: ") + name +
         " [--data-dir 文件夹]\n"
         "\n"
         "选项:\n"
         "  --data-dir 文件夹  在这个文件夹里读写 Option.ini、InitialPassword.ini、每日日志、\n"
         "                     Client.db，从这里加载设备库，并以它为工作文件夹；\n"
         "                     不给时一切都在程序所在的文件夹里\n"
         "  --version          显示程序名和版本后退出\n"
         "  -h, --help         显示本说明后退出\n"
         "\n"
         "没有显示器时请设置 QT_QPA_PLATFORM=offscreen。\n";
}

std::string VersionText(const char* name) { return std::string(name) + " " + VIREO_VERSION + "\n"; }

std::string DataDirProblem(const std::filesystem::path& dir) {
  std::error_code error;
  const auto status = std::filesystem::status(dir, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "数据文件夹 " + dir.string() + " 不存在";
  }
  if (error) return "无法访问数据文件夹 " + dir.string() + "：" + error.message();
  if (status.type() != std::filesystem::file_type::directory) {
    return dir.string() + " 不是文件夹";
  }
  if (!FolderWritable(dir)) return "当前用户不能读写数据文件夹 " + dir.string();
  return {};
}

}  // namespace vireo
