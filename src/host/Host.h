#pragma once

// The process's wiring that knows no mode: the single objects made at start (the settings and
// the log writer) and the listener's options from the settings.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "net/Listener.h"

namespace vireo {

class TOption;
class TLogFile;
class TSysOption;

// What the main window's status bar says of the program's device; empty texts say nothing.
struct DeviceStatus {
  std::string Text;     // GBK: which device, or which file it came from
  std::string Problem;  // GBK: why there is none (the loader's reason); empty when there is one
};
// The status of a device from a plug-in file: loaded, or absent with the loader's `refusal`.
DeviceStatus PluginDeviceStatus(const std::filesystem::path& file, bool loaded,
                                const std::string& refusal);

// The single objects of one run, in the order they are made.
struct SingleObjects {
  std::unique_ptr<TOption> Option;
  std::unique_ptr<TLogFile> LogFile;
  std::unique_ptr<TSysOption> SysOption;
  SingleObjects();
  SingleObjects(SingleObjects&&) noexcept;
  SingleObjects& operator=(SingleObjects&&) noexcept;
  ~SingleObjects();
};

// Raises the process's descriptor limit as far as it goes (connections are descriptors), then
// creates and loads, in this order, the port settings, the log writer and the system settings,
// every file taken from `dir` (the executable's folder in the programs). The log writer also
// writes every entry to stderr when stderr is not a terminal (TLogFile::MirrorTo). When no
// administrator password is set at all, writes one log line saying so and how to set one.
// `inDataFolder`: the folder was named on the command line (a service's, a desktop user's),
// which its installation fills, so a settings file missing there is said in the log.
SingleObjects StartUp(const std::filesystem::path& dir, bool inDataFolder);

// The listener port `port` as read from the settings. Throws ListenerError for a value no port
// can have.
std::uint16_t CheckedPort(std::int32_t port, const TSysOption& settings);
// The listener's options from the system settings (a time limit or cap of 0 or less is none),
// its log lines going to `log`, the first of them SettingsClientsLine; protected mode's lines
// name Option.ini and its [SysOption] section.
ListenerOptions SettingsListenerOptions(const TSysOption& settings, TLogFile& log);
// The line (GBK) that says which clients the listener lets in under the settings: protected
// mode, the AllowedClients list, or everyone. Throws ListenerError as the listener's start does
// for a list that does not parse.
std::string SettingsClientsLine(const TSysOption& settings);

}  // namespace vireo
