#pragma once

// A simulated device keeps its settings file and its trace in the working directory, so each test
// gets a fresh one of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TempDir.h"

namespace vireo::test {

class SimDeviceTest : public ::testing::Test {
 protected:
  SimDeviceTest(std::string iniName, std::string traceName)
      : ini_(dir_ / iniName), trace_(dir_ / traceName) {}

  void WriteIni(std::string_view text) const { WriteFileBytes(ini_, text); }
  std::string Ini() const { return ReadFileBytes(ini_); }
  std::vector<std::string> TraceLines() const { return FileLines(trace_); }
  void ClearTrace() const { std::filesystem::remove(trace_); }

  const TempDir dir_;

 private:
  const std::filesystem::path ini_;
  const std::filesystem::path trace_;
  const WorkingDirScope workingDir_{dir_.Path()};
};

}  // namespace vireo::test
