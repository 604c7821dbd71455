#include "host/CommandLine.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "Version.h"
#include "platform/Platform.h"

namespace vireo {
namespace {

CommandLine Error(std::string text) {
  CommandLine line;
  line.action = CommandLine::Action::kError;
  line.error = std::move(text);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  // The options that name a folder, each given at most once.
  const struct {
    std::string_view option;
    std::filesystem::path* folder;
  } folders[] = {{"--data-dir", &line.dataDir}, {"--device-dir", &line.deviceDir}};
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
    if (argument == "--no-window") {
      if (line.noWindow) return Error("--no-window 只能给一次");
      line.noWindow = true;
      continue;
    }
    const auto* taken = std::find_if(std::begin(folders), std::end(folders), [&](const auto& f) {
      return argument == f.option ||
             (argument.starts_with(f.option) && argument.substr(f.option.size()).starts_with('='));
    });
    if (taken == std::end(folders)) {
      if (!argument.empty() && argument.front() == '-') {
        return Error("未知的选项 " + std::string(argument));
      }
      return Error("多余的参数 " + std::string(argument));
    }
    const std::string option(taken->option);
    std::string_view value;
    if (argument == taken->option) {
      if (i + 1 >= argc) return Error(option + " 后面缺少文件夹");
      value = argv[++i];
    } else {
      value = argument.substr(taken->option.size() + 1);
    }
    if (!taken->folder->empty()) return Error(option + " 只能给一次");
    if (value.empty()) return Error(option + " 的文件夹为空");
    *taken->folder = std::filesystem::path(value);
  }
  return line;
}

std::string UsageText(const char* name) {
  return std::string("用法: ") + name +
         " [--data-dir 文件夹] [--device-dir 文件夹] [--no-window]\n"
         "\n"
         "选项:\n"
         "  --data-dir 文件夹  在这个文件夹里读写 Option.ini、InitialPassword.ini、每日日志、\n"
         "                     Client.db，从这里加载设备库，并以它为工作文件夹；\n"
         "                     不给时一切都在程序所在的文件夹里\n"
         "  --device-dir 文件夹  只从这个文件夹加载设备库（服务用只有 root 能写的文件夹），\n"
         "                     不从数据文件夹加载\n"
         "  --no-window        不打开窗口（服务这样运行）：监听服务器没有启动时程序退出\n"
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
