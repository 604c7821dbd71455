// The police interface program: the host with the ID-card reader as its device, its libraries in
// the data folder or the folder of --device-dir.

#include <filesystem>
#include <memory>

#include "host/Host.h"
#include "police/IdReaderPolice.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"
#include "ui/Application.h"
#include "ui/OptionForm.h"
#include "ui/ProgramMain.h"
#include "ui/RunInterface.h"

int main(int argc, char** argv) {
  return vireo::ProgramMain(
      "IdReaderPolice", argc, argv,
      [](vireo::Application& application, const std::filesystem::path& deviceDir) {
        const vireo::TSysOption& settings = *vireo::SysOption;
        // Only this program reads cards; the others keep quiet about these keys.
        for (const std::string& notice : settings.PoliceOptionNotices) {
          vireo::LogFile->WriteLog(notice);
        }
        const vireo::CardOptions cards{.ChineseForeignName = settings.ForeignName == 1,
                                       .PermitCardTypeID = settings.PermitCardTypeID,
                                       .ForeignCardTypeID = settings.ForeignCardTypeID};
        const auto device = std::make_unique<vireo::TIdReaderPolice>(
            *vireo::LogFile, deviceDir, [] { vireo::ShowOptionForm(); }, cards);
        // The reader's libraries are loaded at the first read, which logs a refusal.
        vireo::DeviceState.Text =
            vireo::Gbk("身份证阅读器，读卡库在 ") + vireo::GbkFromSystem(deviceDir.string());
        vireo::RunInterface(application, device.get());
      });
}
