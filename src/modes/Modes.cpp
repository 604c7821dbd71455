#include "modes/Modes.h"

#include <map>
#include <memory>
#include <utility>

#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "host/Host.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"
#include "net/ClientTurnLock.h"
#include "police/BasePolice.h"
#include "police/PoliceMessageHandler.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/ExposedFiles.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {
namespace {

std::unique_ptr<TDoorlockRecordManager> theRecordManager;

std::map<int, ModeConsole>& Consoles() {
  static std::map<int, ModeConsole> consoles;
  return consoles;
}

// The console of a mode whose device sits in `slot`.
template <class Device>
ModeConsole DeviceConsole(Device* const& slot) {
  ModeConsole console;
  console.DevicePresent = [&slot] { return slot != nullptr; };
  console.ShowOption = [&slot] {
    if (slot != nullptr) slot->ShowOption();
  };
  return console;
}

}  // namespace

void RegisterModes() {
  // Each mode's handlers share the desks' turns at its device.
  RegisterMode(kModeDoorlock, {Gbk("青岚Vireo门锁接口"), [] { return SysOption->DoorlockPortNo; },
                               [turns = std::make_shared<ClientTurnLock>()] {
                                 return std::make_unique<TDoorlockMessageHandler>(
                                     DoorlockDevice, *LogFile, *SysOption, DoorlockRecordManager,
                                     turns.get());
                               }});
  RegisterMode(kModePolice, {Gbk("青岚Vireo公安接口"), [] { return SysOption->PolicePortNo; },
                             [turns = std::make_shared<ClientTurnLock>()] {
                               return std::make_unique<TPoliceMessageHandler>(
                                   PoliceDevice, *LogFile, SysOption->LogGuestData, turns.get());
                             }});
  RegisterMode(kModeMember, {Gbk("青岚Vireo会员卡接口"), [] { return SysOption->MemberPortNo; },
                             [turns = std::make_shared<ClientTurnLock>()] {
                               return std::make_unique<TMemberMessageHandler>(
                                   MemberDevice, *LogFile, turns.get());
                             }});

  ModeConsole doorlock = DeviceConsole(DoorlockDevice);
  doorlock.StartLine = Gbk("门锁接口监听服务器已经启动...");
  doorlock.PortKey = "DoorlockPortNo";
  doorlock.PluginKind = Gbk("门锁设备库");
  doorlock.PluginMaker = Gbk("门锁厂商");
  doorlock.KeepsRecords = true;
  doorlock.AboutNamesMode = true;
  Consoles()[kModeDoorlock] = std::move(doorlock);
  ModeConsole police = DeviceConsole(PoliceDevice);
  police.StartLine = Gbk("公安接口监听服务器已经启动...");
  police.PortKey = "PolicePortNo";
  police.AboutNamesMode = true;
  Consoles()[kModePolice] = std::move(police);
  ModeConsole member = DeviceConsole(MemberDevice);
  member.StartLine = Gbk("会员卡接口监听服务器已经启动...");
  member.PortKey = "MemberPortNo";
  member.PluginKind = Gbk("会员卡设备库");
  member.PluginMaker = Gbk("会员卡设备厂商");
  Consoles()[kModeMember] = std::move(member);
}

const ModeConsole* ConsoleOf(int mode) {
  const auto found = Consoles().find(mode);
  return found != Consoles().end() ? &found->second : nullptr;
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
