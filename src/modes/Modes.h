#pragma once

// The interface modes wired into the host, and the start-up and shut-down that every program
// runs around it. This is the one place that knows every mode; the host knows none, and the main
// window asks this table rather than which mode it runs.

#include <filesystem>
#include <functional>
#include <string>

namespace vireo {

// The interface modes, as InterfaceMode (host/Host.h) numbers them.
enum : int { kModeDoorlock = 1, kModePolice = 2, kModeMember = 3 };

// What a mode brings to the main window besides its title, port and handler. Made of no
// widgets: the window (src/ui) makes its texts and commands from it.
struct ModeConsole {
  std::string StartLine;  // GBK: the window's line once the mode's listener runs
  std::string PortKey;    // the [SysOption] key of the mode's listener port
  // GBK, for a device from a plug-in file: what the file is ("门锁设备库") and who supplies it
  // ("门锁厂商"), for the window's word on a plug-in that did not load.
  std::string PluginKind;
  std::string PluginMaker;
  std::function<bool()> DevicePresent;  // whether the mode's device slot is filled
  std::function<void()> ShowOption;     // the device's own settings; nothing without a device
  // Whether the mode writes card-issue records: its window then watches the record store and
  // offers the records dialog.
  bool KeepsRecords = false;
  // Whether the About box bears the mode's title; the member-card program keeps the box's own.
  bool AboutNamesMode = false;
};

// Registers the title, listener port and request handler of every mode this build serves, and
// its console.
void RegisterModes();
// The console of `mode`; null for a mode not registered.
const ModeConsole* ConsoleOf(int mode);

// The process-wide objects, in their order: the host's (port settings, log, system settings),
// then the card-issue record store, opened from the [RecordStore] section of Option.ini (a
// store out of reach is logged and tried again at its next use). Registers the modes too.
void StartUpProgram(const std::filesystem::path& dir);
// Releases the record store (closing its database) and then the host's log writer. Call only
// after the listener has stopped and the device has been released.
void ShutDownProgram();

}  // namespace vireo
