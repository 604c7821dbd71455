#include "ui/ProgramMain.h"

#include <cstdio>
#include <exception>

#include "modes/Modes.h"
#include "platform/Platform.h"
#include "ui/Application.h"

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
                const std::function<void(Application&)>& run) {
  // Without its code page the program would answer, log and title everything empty.
  if (!TextCodecUsable(argc, argv)) return 1;
  try {
    StartUpProgram(ExecutableDir());
    const ShutDownAtExit shutDown;
    Application application(argc, argv);
    run(application);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name, error.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unknown error\n", name);
  }
  return 1;
}

}  // namespace vireo
