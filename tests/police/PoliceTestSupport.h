#pragma once

// Shared by the police tests: a working directory of its own for the simulated reader, its
// settings and trace; the entries of a daily log (LogEntries.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LogEntries.h"
#include "TempDir.h"
#include "platform/Platform.h"

namespace vireo::test {

// The simulated reader works in the working directory, so each test gets a fresh one. The
// build puts the simulated libraries beside the test program.
class SimReaderTest : public ::testing::Test {
 protected:
  static std::filesystem::path LibraryDir() { return ExecutableDir(); }

  void WriteIni(std::string_view text) const { WriteFileBytes(dir_ / "IdCardSim.ini", text); }

  std::vector<std::string> TraceLines() const { return FileLines(dir_ / "IdCardSim.trace"); }

  void ClearTrace() const { std::filesystem::remove(dir_ / "IdCardSim.trace"); }

  bool Exists(const char* name) const { return std::filesystem::exists(dir_ / name); }

  const TempDir dir_;

 private:
  const WorkingDirScope workingDir_{dir_.Path()};
};

// The trace of a whole read of the default card on `port`, its decoder told `portKind`.
inline std::vector<std::string> CardReadTrace(int port, int portKind, int bmpResult = 1) {
  const std::string p = std::to_string(port);
  return {"SDT_StartFindIDCard " + p + " 1 -> 159", "SDT_SelectIDCard " + p + " 1 -> 144",
          "SDT_ReadBaseMsgToFile " + p + " wz.txt zp.wlt 1 -> 144",
          "GetBmp zp.wlt " + std::to_string(portKind) + " -> " + std::to_string(bmpResult),
          "SDT_ClosePort " + p + " -> 144"};
}

}  // namespace vireo::test
