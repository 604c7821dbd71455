#include "ui/ProgramMain.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/CommandLine.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "platform/Platform.h"
#include "ui/Application.h"
#include "ui/ServiceRun.h"

namespace vireo {
namespace {

// Shut-down runs after the device is gone, also when an error ends the run.
struct ShutDownAtExit {
  ShutDownAtExit() = default;
  ShutDownAtExit(const ShutDownAtExit&) = delete;
  ShutDownAtExit& operator=(const ShutDownAtExit&) = delete;
  ~ShutDownAtExit() { ShutDownProgram(); }
};

}  // namespace

int ProgramMain(const char* name, int& argc, char** argv,
                const std::function<void(Application&, const std::filesystem::path&)>& run) {
  // Before any window: a service manager or a shell shows what went wrong on stderr.
  const CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::fputs(UsageText(name).c_str(), stdout);
      return 0;
    case CommandLine::Action::kVersion:
      std::fputs(VersionText(name).c_str(), stdout);
      return 0;
    case CommandLine::Action::kError:
      std::fprintf(stderr, "%s: %s（--help 列出可用的选项）\n", name, line.error.c_str());
      return 2;
    case CommandLine::Action::kRun:
      break;
  }
  std::filesystem::path dir = ExecutableDir();
  if (!line.dataDir.empty()) {
    if (const std::string problem = DataDirProblem(line.dataDir); !problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
      return 2;
    }
    std::error_code error;
    dir = std::filesystem::absolute(line.dataDir, error).lexically_normal();
    // The reader library's card files and the simulated devices' settings and traces go to the
    // working folder: with the programs' folder read-only, that is the data folder too.
    if (!error) std::filesystem::current_path(dir, error);
    if (error) {
      std::fprintf(stderr, "%s: %s: %s\n", name, line.dataDir.string().c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  std::filesystem::path deviceDir = dir;
  if (!line.deviceDir.empty()) {
    std::error_code error;
    deviceDir = std::filesystem::absolute(line.deviceDir, error).lexically_normal();
    if (error) {
      std::fprintf(stderr, "%s: %s: %s\n", name, line.deviceDir.string().c_str(),
                   error.message().c_str());
      return 2;
    }
  }
  RunsAsService = !line.dataDir.empty();
  // Without its code page the program would answer, log and title everything empty.
  if (!TextCodecUsable(argc, argv)) return 1;
  try {
    StartUpProgram(dir);
    const ShutDownAtExit shutDown;
    Application application(argc, argv);
    run(application, deviceDir);
    return 0;
  } catch (const StartFailed&) {
    // Written to the log and stderr already.
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown error\n", name);
  }
  return 1;
}

}  // namespace vireo
