#pragma once

// The process-wide state: the interface mode, the device slots and the single objects that
// start-up creates before the main window exists and shut-down releases after it is gone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/Listener.h"

namespace vireo {

class TBasePolice;
class TBaseDoorlock;
class TBaseMember;
class TOption;
class TLogFile;
class TSysOption;
class TDoorlockRecordManager;

// The program's interface mode (modes/Modes.h numbers them): 0 until a host entry sets it,
// before the main window exists; only read afterwards.
extern int InterfaceMode;

// True when the program was started with --data-dir, as its service is: a start that fails then
// ends the program (a log line, the same on stderr, a non-zero status) instead of leaving it
// running without its listener. Set by the main routine before StartUp; only read afterwards.
extern bool RunsAsService;

// References only: the caller of the host entry owns the device. Only the slot of the current
// mode is filled.
extern TBasePolice* PoliceDevice;
extern TBaseDoorlock* DoorlockDevice;
extern TBaseMember* MemberDevice;

// The single objects, null outside StartUp..ShutDown.
extern TOption* Option;
extern TLogFile* LogFile;
extern TSysOption* SysOption;
// The card-issue record store of every mode; made and released by the program around the host,
// null when there is none.
extern TDoorlockRecordManager* DoorlockRecordManager;

// What the main window's status bar says of the device of the mode. Set by the program before
// the window is made; empty texts say nothing.
struct DeviceStatus {
  std::string Text;     // GBK: which device, or which file it came from
  std::string Problem;  // GBK: why there is none (the loader's reason); empty when there is one
};
extern DeviceStatus DeviceState;
// The status of a device from a plug-in file: loaded, or absent with the loader's `refusal`.
DeviceStatus PluginDeviceStatus(const std::filesystem::path& file, bool loaded,
                                const std::string& refusal);

// Raises the process's descriptor limit as far as it goes (connections are descriptors), then
// creates and loads, in this order, the port settings, the log writer and the system settings,
// every file taken from `dir` (the executable's folder in the programs). The log writer also
// writes every entry to stderr when stderr is not a terminal (TLogFile::MirrorTo). When no
// administrator password is set at all, writes one log line saying so and how to set one.
void StartUp(const std::filesystem::path& dir);
// Releases what StartUp created that the process does not keep: the log writer. Call only
// after the listener has stopped and the device has been released.
void ShutDown();

// What the host needs of an interface mode. The host knows no mode by itself: the program
// registers the modes it serves before the main window exists.
struct ModeEntry {
  std::string Title;                     // GBK
  std::function<std::int32_t()> PortNo;  // the listener port from the settings, as read
  HandlerFactory Handler;                // called on every connection's worker thread
};
// Main thread, before the listener starts; a mode registered again is replaced.
void RegisterMode(int mode, ModeEntry entry);

// The title of a mode ("青岚Vireo公安接口" in mode 2), GBK; empty for a mode not registered.
std::string ModeTitle(int mode);
// The listener port of a mode from the settings. Throws ListenerError for a value no port can
// have, std::logic_error for a mode not registered.
std::uint16_t ModePort(int mode);
// The listener's options from the system settings (a time limit or cap of 0 or less is none),
// its log lines going to the log writer, the first of them SettingsClientsLine; protected mode's
// lines name Option.ini and its [SysOption] section. Between StartUp and ShutDown.
ListenerOptions SettingsListenerOptions();
// The line (GBK) that says which clients the listener lets in under the settings: protected
// mode, the AllowedClients list, or everyone. Throws ListenerError as the listener's start does
// for a list that does not parse.
std::string SettingsClientsLine();

// Makes the request handler of the current mode for each connection; for a mode not registered
// the factory throws, which closes each connection without a reply.
HandlerFactory ModeHandlerFactory();

}  // namespace vireo
