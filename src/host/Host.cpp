#include "host/Host.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "net/ClientRules.h"
#include "platform/Platform.h"
#include "settings/ExposedFiles.h"
#include "settings/IniFile.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {

int InterfaceMode = 0;
bool RunsAsService = false;
TBasePolice* PoliceDevice = nullptr;
TBaseDoorlock* DoorlockDevice = nullptr;
TBaseMember* MemberDevice = nullptr;

TOption* Option = nullptr;
TLogFile* LogFile = nullptr;
TSysOption* SysOption = nullptr;
TDoorlockRecordManager* DoorlockRecordManager = nullptr;
DeviceStatus DeviceState;

DeviceStatus PluginDeviceStatus(const std::filesystem::path& file, bool loaded,
                                const std::string& refusal) {
  DeviceStatus status;
  status.Text = GbkFromSystem(file.string());
  if (!loaded) status.Problem = refusal.empty() ? Gbk("未加载设备库") : refusal;
  return status;
}

namespace {

// The settings objects live until the process ends; the log writer goes at ShutDown.
std::unique_ptr<TOption> theOption;
std::unique_ptr<TLogFile> theLogFile;
std::unique_ptr<TSysOption> theSysOption;

// Written on the main thread before the listener starts; workers only read it.
std::map<int, ModeEntry>& Modes() {
  static std::map<int, ModeEntry> modes;
  return modes;
}

const ModeEntry* FindMode(int mode) {
  const auto it = Modes().find(mode);
  return it == Modes().end() ? nullptr : &it->second;
}

// Protected mode's lines say where the missing key goes: the section of the settings file.
ProtectedModeWording SettingsWording() {
  ProtectedModeWording wording;
  wording.unset = Gbk("Option.ini 中没有 AllowedClients");
  wording.howToAllow = [](const std::string& address) {
    return Gbk("；要允许它，请在 [SysOption] 中加入 AllowedClients，列出所有可以连接的地址和地址段"
               "（以逗号分隔），例如 AllowedClients=127.0.0.1, 192.168.0.0/16, ") +
           address;
  };
  return wording;
}

}  // namespace

void StartUp(const std::filesystem::path& dir) {
  RaiseDescriptorLimit();
  // Before the first file is made: the log, the settings, the database's journals and the
  // reader library's card files hold guests' data.
  RestrictNewFiles();
  const std::filesystem::path iniFile = dir / "Option.ini";

  theOption = std::make_unique<TOption>(iniFile);
  theOption->Load();
  Option = theOption.get();

  // Named once, from the day of the start: a process running past midnight keeps its file.
  theLogFile = std::make_unique<TLogFile>(TLogFile::DailyFileName(dir));
  // Under a service manager stderr is the journal: it then shows what the daily log shows.
  if (!StandardErrorIsTerminal()) theLogFile->MirrorTo(stderr);
  LogFile = theLogFile.get();

  theSysOption = std::make_unique<TSysOption>(iniFile, ReadInitialPassword(dir));
  theSysOption->Load();
  SysOption = theSysOption.get();
  // Every entry will be refused; the log is where someone looking for the reason finds it.
  if (!SysOption->HasPassword()) LogFile->WriteLog(NoPasswordNotice(dir));

  if (auto notice = LinkedSettingsNotice(iniFile)) LogFile->WriteLog(*notice);
  // A data folder is filled when it is installed; a file that could not be made there (its
  // owner put something in the way) is said here, not left to look like a choice of defaults.
  if (RunsAsService) {
    if (auto notice = MissingSettingsNotice(iniFile)) LogFile->WriteLog(*notice);
  }
  // Files made before keep their mode; the log says which ones others can read.
  if (auto notice = ReadableByOthersNotice(LogFile->FileName(), FileHolds::kGuestData)) {
    LogFile->WriteLog(*notice);
  }
  if (IniFile(iniFile).Read("SysOption", "Password")) {
    if (auto notice = ReadableByOthersNotice(iniFile, FileHolds::kPasswordHash)) {
      LogFile->WriteLog(*notice);
    }
  }
  LogFile->KeepDays(SysOption->LogKeepDays);
}

void ShutDown() {
  LogFile = nullptr;
  theLogFile.reset();
}

void RegisterMode(int mode, ModeEntry entry) { Modes()[mode] = std::move(entry); }

std::string ModeTitle(int mode) {
  const ModeEntry* entry = FindMode(mode);
  return entry != nullptr ? entry->Title : std::string();
}

std::uint16_t ModePort(int mode) {
  const ModeEntry* entry = FindMode(mode);
  if (entry == nullptr || !entry->PortNo) {
    throw std::logic_error(Gbk("接口模式 ") + std::to_string(mode) + Gbk(" 没有登记监听端口"));
  }
  const std::int32_t port = entry->PortNo();
  // The settings are taken as read; a port the network cannot bind must fail loudly at start
  // rather than wrap around to another port.
  if (port < 0 || port > 65535) {
    throw ListenerError(Gbk("设置文件 ") + GbkFromSystem(SysOption->FileName.string()) +
                        Gbk(" 中的端口号 ") + std::to_string(port) +
                        Gbk(" 无效：端口号应在 0 到 65535 之间"));
  }
  return static_cast<std::uint16_t>(port);
}

ListenerOptions SettingsListenerOptions() {
  ListenerOptions options;
  options.requestTimeout = std::chrono::seconds(std::max(SysOption->RequestTimeout, 0));
  options.maxConnections = static_cast<std::size_t>(std::max(SysOption->MaxConnections, 0));
  options.listenAddress = SysOption->ListenAddress;
  options.allowedClients = SysOption->AllowedClients;
  options.protectedModeWording = SettingsWording();
  options.maxConnectionsPerClient =
      static_cast<std::size_t>(std::max(SysOption->MaxConnectionsPerClient, 0));
  options.maxWorkers = static_cast<std::size_t>(std::max(SysOption->MaxWorkers, 0));
  options.maxQueuedPerClient = static_cast<std::size_t>(std::max(SysOption->MaxQueuedPerClient, 0));
  options.log = [log = LogFile](const std::string& line) { log->WriteLog(line); };
  try {
    options.startLine = SettingsClientsLine();
  } catch (const ListenerError&) {
    // The listener's start says what does not parse.
  }
  return options;
}

std::string SettingsClientsLine() {
  return ClientFilter(SysOption->AllowedClients, SettingsWording()).Describe();
}

HandlerFactory ModeHandlerFactory() {
  const ModeEntry* entry = FindMode(InterfaceMode);
  if (entry != nullptr && entry->Handler) return entry->Handler;
  // A mode this program does not serve: its connections are closed without a reply, as for a
  // request the handler does not recognise.
  return [mode = InterfaceMode]() -> std::unique_ptr<MessageHandler> {
    throw std::logic_error(Gbk("接口模式 ") + std::to_string(mode) + Gbk(" 没有登记请求处理程序"));
  };
}

}  // namespace vireo
