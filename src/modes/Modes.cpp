#include "modes/Modes.h"

#include <memory>

#include "doorlock/DoorlockMessageHandler.h"
#include "doorlock/DoorlockRecordManager.h"
#include "host/Host.h"
#include "member/MemberMessageHandler.h"
#include "police/PoliceMessageHandler.h"
#include "settings/ExposedFiles.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {
namespace {

std::unique_ptr<TDoorlockRecordManager> theRecordManager;

}  // namespace

void RegisterModes() {
  RegisterMode(kModeDoorlock, {Gbk("青岚Vireo门锁接口"), [] { return SysOption->DoorlockPortNo; },
                               [] {
                                 return std::make_unique<TDoorlockMessageHandler>(
                                     DoorlockDevice, *LogFile, *SysOption, DoorlockRecordManager);
                               }});
  RegisterMode(kModePolice,
               {Gbk("青岚Vireo公安接口"), [] { return SysOption->PolicePortNo; },
                [] {
                  return std::make_unique<TPoliceMessageHandler>(PoliceDevice, *LogFile,
                                                                 SysOption->LogGuestData);
                }});
  RegisterMode(kModeMember,
               {Gbk("青岚Vireo会员卡接口"), [] { return SysOption->MemberPortNo; },
                [] { return std::make_unique<TMemberMessageHandler>(MemberDevice, *LogFile); }});
}

void StartUpProgram(const std::filesystem::path& dir) {
  StartUp(dir);
  RegisterModes();
  const RecordStoreSettings store = RecordStoreSettings::Load(SysOption->FileName, dir);
  if (store.Driver == "QSQLITE") {
    // The database and SQLite's journals beside it (left from an earlier run, if any).
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::path file = store.DatabaseFile;
      file += suffix;
      if (auto notice = ReadableByOthersNotice(file, FileHolds::kGuestData)) {
        LogFile->WriteLog(*notice);
      }
    }
  }
  theRecordManager = std::make_unique<TDoorlockRecordManager>(*LogFile);
  theRecordManager->Open(store);
  DoorlockRecordManager = theRecordManager.get();
}

void ShutDownProgram() {
  DoorlockRecordManager = nullptr;
  theRecordManager.reset();
  ShutDown();
}

}  // namespace vireo
