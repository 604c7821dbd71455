#pragma once

// A simulated device keeps its settings file and its trace in the working directory, so each test
// gets a fresh one of its own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MappedLibraries.h"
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

  // A host without windows (a service), with no application object or a core one, that calls
  // the simulated encoder's ShowOption (`showOption`) gets the trace line only, and the encoder
  // maps none of Qt's window libraries into it: its dialog is a module of its own, loaded only
  // where there are windows.
  void CheckShowOptionWithoutWindows(const std::function<void()>& showOption) const {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    for (const bool coreApplication : {false, true}) {
      SCOPED_TRACE(coreApplication ? "a core application" : "no application");
      ClearTrace();
      std::optional<QCoreApplication> application;
      if (coreApplication) application.emplace(argc, argv);
      showOption();
      EXPECT_EQ(TraceLines(), std::vector<std::string>{"ShowOption"});
      EXPECT_EQ(MappedLibraries(kQtWindowLibraries), std::vector<std::string>{});
    }
  }

  const TempDir dir_;

 private:
  const std::filesystem::path ini_;
  const std::filesystem::path trace_;
  const WorkingDirScope workingDir_{dir_.Path()};
};

}  // namespace vireo::test
