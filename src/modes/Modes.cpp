/*
 * Keeps one table from mode number to ModeEntry and answers lookups in it. An entry's LoadDevice
 * fills a ModeDevices; its Handler then takes the bare device pointer from there and returns a
 * factory that makes one request handler per call. The ModeDevices must therefore outlive the
 * factory's handlers. Title and console lookups both go through FindMode, so an unknown mode ends
 * there as null.
 */
#include "modes/Modes.h"

#include <map>
#include <memory>
#include <utility>

#include "doorlock/BaseDoorlock.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "doorlock/DoorlockPlugin.h"
#include "member/BaseMember.h"
#include "member/MemberMessageHandler.h"
#include "member/MemberPlugin.h"
#include "net/ClientTurnLock.h"
#include "platform/Platform.h"
#include "police/BasePolice.h"
#include "police/IdReaderPolice.h"
#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {

// These four are defined here because the header only declares the device classes, and a
// unique_ptr needs the complete type to destroy what it holds.
ModeDevices::ModeDevices() = default;
// A move hands over the pointers and leaves the device objects where they are, so a device pointer
// already given to a handler factory stays valid.
ModeDevices::ModeDevices(ModeDevices&&) noexcept = default;
// Destroys the devices the target held before, so no handler may still be using them.
ModeDevices& ModeDevices::operator=(ModeDevices&&) noexcept = default;
ModeDevices::~ModeDevices() = default;

// Goes by the slots, not by State. In police mode it is true even if the reader's libraries are
// absent, since LoadReader fills the slot without loading them.
bool ModeDevices::Present() const {
  return PoliceDevice != nullptr || DoorlockDevice != nullptr || MemberDevice != nullptr;
}

void ModeDevices::ShowOption() const {
  if (PoliceDevice != nullptr) PoliceDevice->ShowOption();
  if (DoorlockDevice != nullptr) DoorlockDevice->ShowOption();
  if (MemberDevice != nullptr) MemberDevice->ShowOption();
}

namespace {

ModeDevices LoadReader(const ModeParts& parts, const std::filesystem::path& deviceDir) {
  const TSysOption& settings = parts.Settings;
  // Only this program reads cards; the others keep quiet about these keys.
  for (const std::string& notice : settings.PoliceOptionNotices) parts.Log.WriteLog(notice);
  // Only the value 1 turns ChineseForeignName on; 0 or 2 leaves it off.
  const CardOptions cards{.ChineseForeignName = settings.ForeignName == 1,
                          .PermitCardTypeID = settings.PermitCardTypeID,
                          .ForeignCardTypeID = settings.ForeignCardTypeID};
  ModeDevices devices;
  // The callback holds its own copy of ShowReaderOption and tests it at the call, because calling
  // an empty std::function throws.
  devices.PoliceDevice = std::make_unique<TIdReaderPolice>(
      parts.Log, deviceDir,
      [show = parts.ShowReaderOption] {
        if (show) show();
      },
      cards);
  // The reader's libraries are loaded at the first read, which logs a refusal.
  devices.State.Text = Gbk("身份证阅读器，读卡库在 ") + GbkFromSystem(deviceDir.string());
  return devices;
}

// A device from the plug-in file `baseName` in `deviceDir`. Without it there is no device: the
// start-up log says why, and every card operation fails.
template <class Device, class Loader>
ModeDevices LoadPlugin(Loader load, std::unique_ptr<Device> ModeDevices::*slot,
                       const std::string& baseName, const ModeParts& parts,
                       const std::filesystem::path& deviceDir) {
  // The member pointer `slot` chooses which device is filled and also fixes the Device type; the
  // other two slots stay null.
  ModeDevices devices;
  std::string refusal;
  // Has to run before the status is made, which needs both the outcome and the refusal text.
  devices.*slot = load(deviceDir, parts.Log, &refusal);
  devices.State = PluginDeviceStatus(deviceDir / SharedLibraryFileName(baseName),
                                     devices.*slot != nullptr, refusal);
  return devices;
}

ModeDevices LoadDoorlock(const ModeParts& parts, const std::filesystem::path& deviceDir) {
  return LoadPlugin(LoadDoorlockDevice, &ModeDevices::DoorlockDevice, kDoorlockPluginName, parts,
                    deviceDir);
}

ModeDevices LoadMember(const ModeParts& parts, const std::filesystem::path& deviceDir) {
  return LoadPlugin(LoadMemberDevice, &ModeDevices::MemberDevice, kMemberPluginName, parts,
                    deviceDir);
}

// Built at the first call, which C++ guarantees happens once even with several threads, and
// constant from then on. Pointers into it therefore stay valid until the program exits.
const std::map<int, ModeEntry>& Modes() {
  static const std::map<int, ModeEntry> modes = [] {
    std::map<int, ModeEntry> made;
    // The lambdas of an entry convert to plain function pointers, so they cannot capture; what
    // they need must come in through their parameters. Only the factory that Handler returns
    // carries state.
    made[kModeDoorlock] = {
        Gbk("青岚Vireo门锁接口"),
        [](const TSysOption& s) { return s.DoorlockPortNo; },
        LoadDoorlock,
        [](const ModeParts& parts, const ModeDevices& devices) -> HandlerFactory {
          // The handlers share the desks' turns at the device.
          return [&parts = parts, device = devices.DoorlockDevice.get(),
                  turns = std::make_shared<ClientTurnLock>()] {
            // The handler gets a bare pointer to the turn lock, which the factory and its copies
            // own together. One of them must live as long as any handler does.
            return std::make_unique<TDoorlockMessageHandler>(device, parts.Log, parts.Settings,
                                                             parts.Store, turns.get(), parts.Clock);
          };
        },
        {.StartLine = Gbk("门锁接口监听服务器已经启动..."),
         .PortKey = "DoorlockPortNo",
         .PluginKind = Gbk("门锁设备库"),
         .PluginMaker = Gbk("门锁厂商"),
         .KeepsRecords = true,
         .AboutNamesMode = true}};
    made[kModePolice] = {Gbk("青岚Vireo公安接口"),
                         [](const TSysOption& s) { return s.PolicePortNo; },
                         LoadReader,
                         [](const ModeParts& parts, const ModeDevices& devices) -> HandlerFactory {
                           // `parts` is bound by reference, so the caller's ModeParts object
                           // itself must outlive the factory, not just the parts it refers to.
                           return [&parts = parts, device = devices.PoliceDevice.get(),
                                   turns = std::make_shared<ClientTurnLock>()] {
                             return std::make_unique<TPoliceMessageHandler>(
                                 device, parts.Log, parts.Settings.LogGuestData, turns.get());
                           };
                         },
                         {.StartLine = Gbk("公安接口监听服务器已经启动..."),
                          .PortKey = "PolicePortNo",
                          .AboutNamesMode = true}};
    // Leaves KeepsRecords and AboutNamesMode at their default of false.
    made[kModeMember] = {Gbk("青岚Vireo会员卡接口"),
                         [](const TSysOption& s) { return s.MemberPortNo; },
                         LoadMember,
                         [](const ModeParts& parts, const ModeDevices& devices) -> HandlerFactory {
                           // The lock is made when Handler is called, not when a connection comes
                           // in. Calling Handler twice for one device would give two locks, and
                           // the two sets of handlers would not wait for each other's turns.
                           return [&parts = parts, device = devices.MemberDevice.get(),
                                   turns = std::make_shared<ClientTurnLock>()] {
                             // `device` is null when the plug-in did not load. The handler is made
                             // all the same and fails its card operations.
                             return std::make_unique<TMemberMessageHandler>(device, parts.Log,
                                                                            turns.get());
                           };
                         },
                         {.StartLine = Gbk("会员卡接口监听服务器已经启动..."),
                          .PortKey = "MemberPortNo",
                          .PluginKind = Gbk("会员卡设备库"),
                          .PluginMaker = Gbk("会员卡设备厂商")}};
    return made;
  }();
  return modes;
}

}  // namespace

// Uses find rather than operator[], which would add an entry and does not work on a const map.
// FindMode(4) gives null.
const ModeEntry* FindMode(int mode) {
  const auto found = Modes().find(mode);
  return found != Modes().end() ? &found->second : nullptr;
}

std::string ModeTitle(int mode) {
  const ModeEntry* entry = FindMode(mode);
  return entry != nullptr ? entry->Title : std::string();
}

// Points into the table's entry, so the caller must not delete it.
const ModeConsole* ConsoleOf(int mode) {
  const ModeEntry* entry = FindMode(mode);
  return entry != nullptr ? &entry->Console : nullptr;
}

}  // namespace vireo
