#pragma once

// Shared by the door-lock tests: the simulated encoder works in the working directory, so each
// test gets a fresh one with its own DoorlockSim.ini and DoorlockSim.trace.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "TempDir.h"

namespace vireo::test {

class SimEncoderTest : public ::testing::Test {
 protected:
  void WriteIni(std::string_view text) const { WriteFileBytes(dir_ / "DoorlockSim.ini", text); }
  std::string Ini() const { return ReadFileBytes(dir_ / "DoorlockSim.ini"); }
  std::vector<std::string> TraceLines() const { return FileLines(dir_ / "DoorlockSim.trace"); }
  void ClearTrace() const { std::filesystem::remove(dir_ / "DoorlockSim.trace"); }

  const TempDir dir_;

 private:
  const WorkingDirScope workingDir_{dir_.Path()};
};

}  // namespace vireo::test
