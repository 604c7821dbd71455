#include "host/Host.h"

#include <stdexcept>

#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "settings/Option.h"
#include "settings/SysOption.h"
#include "text/Text.h"

namespace vireo {

int InterfaceMode = 0;
TBasePolice* PoliceDevice = nullptr;
TBaseDoorlock* DoorlockDevice = nullptr;
TBaseMember* MemberDevice = nullptr;

TOption* Option = nullptr;
TLogFile* LogFile = nullptr;
TSysOption* SysOption = nullptr;

namespace {

// The settings objects live until the process ends; the log writer goes at ShutDown.
std::unique_ptr<TOption> theOption;
std::unique_ptr<TLogFile> theLogFile;
std::unique_ptr<TSysOption> theSysOption;

}  // namespace

void StartUp(const std::filesystem::path& dir) {
  const std::filesystem::path iniFile = dir / "Option.ini";

  theOption = std::make_unique<TOption>(iniFile);
  theOption->Load();
  Option = theOption.get();

  // Named once, from the day of the start: a process running past midnight keeps its file.
  theLogFile = std::make_unique<TLogFile>(TLogFile::DailyFileName(dir));
  LogFile = theLogFile.get();

  theSysOption = std::make_unique<TSysOption>(iniFile, ReadInitialPassword(dir));
  theSysOption->Load();
  SysOption = theSysOption.get();
}

void ShutDown() {
  LogFile = nullptr;
  theLogFile.reset();
}

std::string ModeTitle(int mode) {
  switch (mode) {
    case kModeDoorlock:
      return Gbk("青岚Vireo门锁接口");
    case kModePolice:
      return Gbk("青岚Vireo公安接口");
    case kModeMember:
      return Gbk("青岚Vireo会员卡接口");
    default:
      return {};
  }
}

std::uint16_t ModePort(int mode) {
  if (SysOption == nullptr) throw std::logic_error("settings not loaded");
  std::int32_t port = 0;
  switch (mode) {
    case kModeDoorlock:
      port = SysOption->DoorlockPortNo;
      break;
    case kModePolice:
      port = SysOption->PolicePortNo;
      break;
    case kModeMember:
      port = SysOption->MemberPortNo;
      break;
    default:
      throw std::logic_error("no listener port for interface mode " + std::to_string(mode));
  }
  // The settings are taken as read; a port the network cannot bind must fail loudly at start
  // rather than wrap around to another port.
  if (port < 0 || port > 65535) {
    throw ListenerError("Invalid port " + std::to_string(port) + " in " +
                        GbkFromSystem(SysOption->FileName.string()));
  }
  return static_cast<std::uint16_t>(port);
}

HandlerFactory ModeHandlerFactory() {
  switch (InterfaceMode) {
    case kModePolice:
      return [] { return std::make_unique<TPoliceMessageHandler>(PoliceDevice, *LogFile); };
    default:
      // The door-lock and member-card handlers are not part of this build: their connections
      // are closed without a reply, as for a request the handler does not recognise.
      return [] () -> std::unique_ptr<MessageHandler> {
        throw std::logic_error("no request handler for interface mode " +
                               std::to_string(InterfaceMode));
      };
  }
}

}  // namespace vireo
