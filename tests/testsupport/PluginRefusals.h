#pragma once

// The refusals that every plug-in adapter makes, checked the same way for each kind of plug-in:
// the faulty test plug-ins (tests/<kind>/RefusedPlugin.c, built once per fault into a folder of
// its own) and libraries that do not load. Each must give no device and one log line.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "TempDir.h"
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

}  // namespace vireo::test
