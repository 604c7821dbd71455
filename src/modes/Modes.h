#pragma once

// The interface modes, in one immutable table: each mode's title, listener port, device and
// request handler, and what its console shows. This is the one place that knows every mode; the
// program asks the table for its mode, and the consoles ask the program.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "host/Host.h"
#include "net/Listener.h"
#include "text/DateTime.h"

namespace vireo {

class TBasePolice;
class TBaseDoorlock;
class TBaseMember;
class TLogFile;
class TSysOption;
class TDoorlockRecordManager;

// The interface modes, as a program's InterfaceMode numbers them.
enum : int { kModeDoorlock = 1, kModePolice = 2, kModeMember = 3 };

// The device of a program: only the slot of its mode is filled, or none when the device could
// not be had (State says why).
struct ModeDevices {
  std::unique_ptr<TBasePolice> PoliceDevice;
  std::unique_ptr<TBaseDoorlock> DoorlockDevice;
  std::unique_ptr<TBaseMember> MemberDevice;
  DeviceStatus State;

  ModeDevices();
  ModeDevices(ModeDevices&&) noexcept;
  ModeDevices& operator=(ModeDevices&&) noexcept;
  ~ModeDevices();

  bool Present() const;
  // The device's own settings dialog; nothing without a device.
  void ShowOption() const;
};

// What a mode's device and handlers are made from: the program's parts, which outlive them.
struct ModeParts {
  TLogFile& Log;
  const TSysOption& Settings;
  TDoorlockRecordManager* Store;  // null when the program has none
  std::function<TDateTime()> Clock;
  // The police reader's settings dialog, which a console supplies; empty without one.
  std::function<void()> ShowReaderOption;
};

// What a mode brings to a console besides its title, port and handler. Made of no widgets: the
// window (src/ui) makes its texts and commands from it.
struct ModeConsole {
  std::string StartLine;  // GBK: the window's line once the mode's listener runs
  std::string PortKey;    // the [SysOption] key of the mode's listener port
  // GBK, for a device from a plug-in file: what the file is ("门锁设备库") and who supplies it
  // ("门锁厂商"), for the window's word on a plug-in that did not load.
  std::string PluginKind{};
  std::string PluginMaker{};
  // Whether the mode writes card-issue records: its console then watches the record store and
  // offers the records dialog.
  bool KeepsRecords = false;
  // Whether the About box bears the mode's title; the member-card program keeps the box's own.
  bool AboutNamesMode = false;
};

struct ModeEntry {
  std::string Title;  // GBK
  // The listener port as the settings give it.
  std::int32_t (*PortNo)(const TSysOption& settings);
  // Makes the mode's device from the libraries in `deviceDir`, logging a refusal.
  ModeDevices (*LoadDevice)(const ModeParts& parts, const std::filesystem::path& deviceDir);
  // The request handler, made for every connection on its worker thread.
  HandlerFactory (*Handler)(const ModeParts& parts, const ModeDevices& devices);
  ModeConsole Console;
};

// The entry of `mode`; null for a mode this build does not serve.
const ModeEntry* FindMode(int mode);
// The title of a mode ("青岚Vireo公安接口" in mode 2), GBK; empty for a mode not served.
std::string ModeTitle(int mode);
// The console of `mode`; null for a mode not served.
const ModeConsole* ConsoleOf(int mode);

}  // namespace vireo
