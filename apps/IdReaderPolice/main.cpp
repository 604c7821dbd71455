// The police interface program: the host with the ID-card reader as its device.

#include <cstdio>
#include <exception>
#include <memory>

#include "host/Host.h"
#include "platform/Platform.h"
#include "police/IdReaderPolice.h"
#include "settings/LogFile.h"
#include "ui/Application.h"
#include "ui/OptionForm.h"
#include "ui/RunInterface.h"

namespace {

// Shut-down runs after the device is gone, also when an error ends the run.
struct ShutDownAtExit {
  ShutDownAtExit() = default;
  ShutDownAtExit(const ShutDownAtExit&) = delete;
  ShutDownAtExit& operator=(const ShutDownAtExit&) = delete;
  ~ShutDownAtExit() { vireo::ShutDown(); }
};

int Run(int& argc, char** argv) {
  vireo::StartUp(vireo::ExecutableDir());
  const ShutDownAtExit shutDown;
  vireo::Application application(argc, argv);
  const auto device = std::make_unique<vireo::TIdReaderPolice>(
      *vireo::LogFile, vireo::ExecutableDir(), [] { vireo::ShowOptionForm(); });
  vireo::RunInterface(application, device.get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vireo::TextCodecUsable(argc, argv)) return 1;
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "IdReaderPolice: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "IdReaderPolice: unknown error\n");
  }
  return 1;
}
