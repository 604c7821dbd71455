// The door-lock interface program: the host with the room-key encoder of the plug-in in its data
// folder (beside the executable unless --data-dir names another; --device-dir names the folder of
// the plug-in alone) as its device.

#include <filesystem>
#include <memory>
#include <string>

#include "doorlock/DoorlockPlugin.h"
#include "host/Host.h"
#include "platform/Platform.h"
#include "ui/Application.h"
#include "ui/ProgramMain.h"
#include "ui/RunInterface.h"

int main(int argc, char** argv) {
  return vireo::ProgramMain(
      "DoorlockInterface", argc, argv,
      [](vireo::Application& application, const std::filesystem::path& deviceDir) {
        // Without a plug-in there is no device: the start-up log says why, and every card operation
        // fails.
        std::string refusal;
        const std::unique_ptr<vireo::TBaseDoorlock> device =
            vireo::LoadDoorlockDevice(deviceDir, *vireo::LogFile, &refusal);
        vireo::DeviceState = vireo::PluginDeviceStatus(
            deviceDir / vireo::SharedLibraryFileName(vireo::kDoorlockPluginName), device != nullptr,
            refusal);
        vireo::RunDoorlockInterface(application, device.get());
      });
}
