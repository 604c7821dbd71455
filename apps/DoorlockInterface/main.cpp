// The door-lock interface program: the host with the room-key encoder of the plug-in beside the
// executable as its device.

#include <cstdio>
#include <exception>
#include <memory>

#include "doorlock/DoorlockPlugin.h"
#include "host/Host.h"
#include "modes/Modes.h"
#include "platform/Platform.h"
#include "ui/Application.h"
#include "ui/RunInterface.h"

namespace {

// Shut-down runs after the device is gone, also when an error ends the run.
struct ShutDownAtExit {
  ShutDownAtExit() = default;
  ShutDownAtExit(const ShutDownAtExit&) = delete;
  ShutDownAtExit& operator=(const ShutDownAtExit&) = delete;
  ~ShutDownAtExit() { vireo::ShutDownProgram(); }
};

int Run(int& argc, char** argv) {
  vireo::StartUpProgram(vireo::ExecutableDir());
  const ShutDownAtExit shutDown;
  vireo::Application application(argc, argv);
  // Without a plug-in there is no device: the start-up log says why, and every card operation
  // fails.
  const std::unique_ptr<vireo::TBaseDoorlock> device =
      vireo::LoadDoorlockDevice(vireo::ExecutableDir(), *vireo::LogFile);
  vireo::RunDoorlockInterface(application, device.get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "DoorlockInterface: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "DoorlockInterface: unknown error\n");
  }
  return 1;
}
