#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace vireo::test {

// Qt's libraries that draw windows, which a program without windows has no need of.
inline const std::vector<std::string> kQtWindowLibraries = {"libQt6Gui.so", "libQt6Widgets.so"};

// Which of the libraries `names` the process has mapped now (Linux: /proc/self/maps), in their
// order: a name stands for the files whose names begin with it ("libQt6Gui.so" is also
// libQt6Gui.so.6).
inline std::vector<std::string> MappedLibraries(const std::vector<std::string>& names) {
  std::set<std::string> files;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (const auto slash = line.find('/'); slash != std::string::npos) {
      files.insert(std::filesystem::path(line.substr(slash)).filename().string());
    }
  }
  std::vector<std::string> mapped;
  for (const std::string& name : names) {
    for (const std::string& file : files) {
      if (file.rfind(name, 0) == 0) {
        mapped.push_back(name);
        break;
      }
    }
  }
  return mapped;
}

}  // namespace vireo::test
