#include "host/Host.h"

#include <algorithm>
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

DeviceStatus PluginDeviceStatus(const std::filesystem::path& file, bool loaded,
                                const std::string& refusal) {
  DeviceStatus status;
  status.Text = GbkFromSystem(file.string());
  if (!loaded) status.Problem = refusal.empty() ? Gbk("未加载设备库") : refusal;
  return status;
}

namespace {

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

SingleObjects::SingleObjects() = default;
SingleObjects::SingleObjects(SingleObjects&&) noexcept = default;
SingleObjects& SingleObjects::operator=(SingleObjects&&) noexcept = default;
SingleObjects::~SingleObjects() = default;

SingleObjects StartUp(const std::filesystem::path& dir, bool inDataFolder) {
  RaiseDescriptorLimit();
  // Before the first file is made: the log, the settings, the database's journals and the
  // reader library's card files hold guests' data.
  RestrictNewFiles();
  const std::filesystem::path iniFile = dir / "Option.ini";

  SingleObjects made;
  made.Option = std::make_unique<TOption>(iniFile);
  made.Option->Load();

  // Named once, from the day of the start: a process running past midnight keeps its file.
  made.LogFile = std::make_unique<TLogFile>(TLogFile::DailyFileName(dir));
  TLogFile& log = *made.LogFile;
  // Under a service manager stderr is the journal: it then shows what the daily log shows.
  if (!StandardErrorIsTerminal()) log.MirrorTo(stderr);

  made.SysOption = std::make_unique<TSysOption>(iniFile, ReadInitialPassword(dir));
  TSysOption& settings = *made.SysOption;
  settings.Load();
  // Every entry will be refused; the log is where someone looking for the reason finds it.
  if (!settings.HasPassword()) log.WriteLog(NoPasswordNotice(dir));

  if (auto notice = LinkedSettingsNotice(iniFile)) log.WriteLog(*notice);
  // A data folder is filled when it is installed; a file that could not be made there (its
  // owner put something in the way) is said here, not left to look like a choice of defaults.
  if (inDataFolder) {
    if (auto notice = MissingSettingsNotice(iniFile)) log.WriteLog(*notice);
  }
  // Files made before keep their mode; the log says which ones others can read.
  if (auto notice = ReadableByOthersNotice(log.FileName(), FileHolds::kGuestData)) {
    log.WriteLog(*notice);
  }
  if (IniFile(iniFile).Read("SysOption", "Password")) {
    if (auto notice = ReadableByOthersNotice(iniFile, FileHolds::kPasswordHash)) {
      log.WriteLog(*notice);
    }
  }
  log.KeepDays(settings.LogKeepDays);
  return made;
}

std::uint16_t CheckedPort(std::int32_t port, const TSysOption& settings) {
  // The settings are taken as read; a port the network cannot bind must fail loudly at start
  // rather than wrap around to another port.
  if (port < 0 || port > 65535) {
    throw ListenerError(Gbk("设置文件 ") + GbkFromSystem(settings.FileName.string()) +
                        Gbk(" 中的端口号 ") + std::to_string(port) +
                        Gbk(" 无效：端口号应在 0 到 65535 之间"));
  }
  return static_cast<std::uint16_t>(port);
}

ListenerOptions SettingsListenerOptions(const TSysOption& settings, TLogFile& log) {
  ListenerOptions options;
  options.requestTimeout = std::chrono::seconds(std::max(settings.RequestTimeout, 0));
  options.maxConnections = static_cast<std::size_t>(std::max(settings.MaxConnections, 0));
  options.listenAddress = settings.ListenAddress;
  options.allowedClients = settings.AllowedClients;
  options.protectedModeWording = SettingsWording();
  options.maxConnectionsPerClient =
      static_cast<std::size_t>(std::max(settings.MaxConnectionsPerClient, 0));
  options.maxWorkers = static_cast<std::size_t>(std::max(settings.MaxWorkers, 0));
  options.maxQueuedPerClient = static_cast<std::size_t>(std::max(settings.MaxQueuedPerClient, 0));
  options.log = [&log](const std::string& line) { log.WriteLog(line); };
  try {
    options.startLine = SettingsClientsLine(settings);
  } catch (const ListenerError&) {
    // The listener's start says what does not parse.
  }
  return options;
}

std::string SettingsClientsLine(const TSysOption& settings) {
  return ClientFilter(settings.AllowedClients, SettingsWording()).Describe();
}

}  // namespace vireo
