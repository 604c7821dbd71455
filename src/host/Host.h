#pragma once

// The process-wide state: the interface mode, the device slots and the single objects that
// start-up creates before the main window exists and shut-down releases after it is gone.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "host/Listener.h"

namespace vireo {

class TBasePolice;
class TBaseDoorlock;
class TBaseMember;
class TOption;
class TLogFile;
class TSysOption;

enum : int { kModeDoorlock = 1, kModePolice = 2, kModeMember = 3 };

// 0 until a host entry sets it, before the main window exists; only read afterwards.
extern int InterfaceMode;

// References only: the caller of the host entry owns the device. Only the slot of the current
// mode is filled.
extern TBasePolice* PoliceDevice;
extern TBaseDoorlock* DoorlockDevice;
extern TBaseMember* MemberDevice;

// The single objects, null outside StartUp..ShutDown.
extern TOption* Option;
extern TLogFile* LogFile;
extern TSysOption* SysOption;

// Creates and loads, in this order, the port settings, the log writer and the system settings,
// every file taken from `dir` (the executable's folder in the programs). When no administrator
// password is set at all, writes one log line saying so and how to set one.
void StartUp(const std::filesystem::path& dir);
// Releases what StartUp created that the process does not keep: the log writer. Call only
// after the listener has stopped and the device has been released.
void ShutDown();

// The title of a mode ("青岚Vireo公安接口" in mode 2), GBK; empty for an unknown mode.
std::string ModeTitle(int mode);
// The listener port of a mode from the settings.
std::uint16_t ModePort(int mode);
// Makes the request handler of the current mode for each connection.
HandlerFactory ModeHandlerFactory();

}  // namespace vireo
