#pragma once

// The refusals that every plug-in adapter makes, checked the same way for each kind of plug-in:
// the faulty test plug-ins (tests/<kind>/RefusedPlugin.c, built once per fault into a folder of
// its own) and libraries that do not load. Each must give no device and one log line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "TempDir.h"
#include "platform/Platform.h"
#include "text/Text.h"

namespace vireo::test {

struct RefusedPlugins {
  std::string title;                // how the log names such a library, UTF-8: "门锁设备库"
  std::string fileName;             // "libdoorlockdevice.so"
  std::filesystem::path faultyDir;  // holds a folder per fault, named after it
  std::string entryName;            // the entry the adapter looks for
  std::size_t tableSize;            // sizeof the interface's table
  std::size_t shortSize;            // the size that the short_table plug-in gives
  std::string nullEntry;            // the entry that the null_entry plug-in leaves empty
};

// `load(dir)` loads the plug-in from `dir` with the log `logFile` and tells whether a device came.
using LoadPlugin = std::function<bool(const std::filesystem::path& dir)>;

inline void ExpectFaultyPluginsRefused(const RefusedPlugins& plugins, const LoadPlugin& load,
                                       const std::filesystem::path& logFile) {
  const std::string library = plugins.title + " " + plugins.fileName;
  const struct {
    const char* fault;
    std::string reason;
  } cases[] = {
      {"other_version", library + " 的接口版本为 2，本程序需要版本 1"},
      {"no_entry", library + " 中没有函数 " + plugins.entryName},
      {"no_table", library + " 没有提供版本 1 的函数表"},
      {"short_table", library + " 的函数表只有 " + std::to_string(plugins.shortSize) +
                          " 字节，版本 1 需要 " + std::to_string(plugins.tableSize) + " 字节"},
      {"null_entry", library + " 的函数表缺少 " + plugins.nullEntry},
      {"no_device", library + " 未能创建设备"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::filesystem::remove(logFile);
    EXPECT_FALSE(load(plugins.faultyDir / c.fault));
    EXPECT_EQ(LogEntries(logFile), std::vector<std::string>{Gbk(c.reason)});
  }
}

// No library in the folder, and a file under the library's name that is none.
inline void ExpectUnloadableLibrariesRefused(const RefusedPlugins& plugins, const LoadPlugin& load,
                                             const std::filesystem::path& logFile) {
  const TempDir missing;
  const TempDir notALibrary;
  WriteFileBytes(notALibrary / plugins.fileName, "not a library");
  for (const TempDir* dir : {&missing, &notALibrary}) {
    SCOPED_TRACE(dir->Path());
    std::filesystem::remove(logFile);
    EXPECT_FALSE(load(dir->Path()));
    const std::vector<std::string> lines = LogEntries(logFile);
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = Gbk("无法加载" + plugins.title + " " + plugins.fileName + ": ");
    EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
    // The loader names the full path.
    EXPECT_NE(lines[0].find((dir->Path() / plugins.fileName).string(), prefix.size()),
              std::string::npos)
        << lines[0];
  }
}

// The simulated plug-in, sound in itself, where someone other than the program's user could
// replace it: refused with one line naming the file, the reason and the remedy, and loaded
// once mended.
inline void ExpectReplaceableLibrariesRefused(const RefusedPlugins& plugins, const LoadPlugin& load,
                                              const std::filesystem::path& logFile) {
  const TempDir root;
  const std::filesystem::path dir = root / "plugins";
  const std::filesystem::path file = dir / plugins.fileName;
  std::filesystem::create_directory(dir);
  std::filesystem::copy_file(ExecutableDir() / plugins.fileName, file);
  const auto set = [](const std::filesystem::path& path, mode_t mode, uid_t owner) {
    ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  };
  const auto refusal = [&](const std::string& reason) {
    return Gbk("未加载" + plugins.title + " " + plugins.fileName + "：" + reason);
  };
  const uid_t self = geteuid();
  const uid_t other = self == 0 ? 65534 : self;  // giving a file away needs root
  const struct {
    const char* what;
    std::filesystem::path spoiled;
    mode_t mode;
    uid_t owner;
    std::string reason;
  } cases[] = {
      {"file", file, 0666, self,
       "其他用户可以改写文件 " + file.string() + "（权限 0666），请执行 chmod o-w " +
           file.string()},
      {"folder", dir, 0777, self,
       "其他用户可以改写文件夹 " + dir.string() + "（权限 0777），请执行 chmod o-w " +
           dir.string()},
      {"owner", file, 0755, other,
       "文件 " + file.string() + " 属于用户 65534，该用户可以改写它；请执行 chown root " +
           file.string() + "，或把它交给运行本程序的用户"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner == self && c.mode == 0755) continue;
    std::filesystem::remove(logFile);
    set(c.spoiled, c.mode, c.owner);
    EXPECT_FALSE(load(dir));
    EXPECT_EQ(LogEntries(logFile), std::vector<std::string>{refusal(c.reason)});

    std::filesystem::remove(logFile);
    set(c.spoiled, 0755, self);
    EXPECT_TRUE(load(dir));
    EXPECT_EQ(LogEntries(logFile), std::vector<std::string>{});
  }
}

}  // namespace vireo::test
