#pragma once

// One run of one interface mode, without any window: the settings and the log writer, the
// mode's device, the record store, the listener, the activity the handlers note, the service
// manager's reports and the clock. A console (the main window, or nothing for a service) is
// given the program and reads from it; what it may do to the server goes through the commands
// here.
//
// Made in the order the process needs them: the single objects (port settings, log writer,
// system settings), the record store, the device; the listener by StartListener. Released in
// the reverse order; the device only after every worker has ended (the listener stopped).

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "modes/Modes.h"
#include "net/Activity.h"
#include "net/Listener.h"
#include "recordstore/DoorlockRecordManager.h"
#include "text/DateTime.h"

class QTimer;

namespace vireo {

class TOption;
class TLogFile;
class TSysOption;
class ServiceNotifier;

struct ProgramSetup {
  int Mode = 0;                       // InterfaceMode; a mode not served has no port and no handler
  std::filesystem::path Dir{};        // Option.ini, InitialPassword.ini, the daily log, Client.db
  std::filesystem::path DeviceDir{};  // the device's libraries; Dir when empty
  // Started with --data-dir, as the service and the desktop entries start it: a data folder
  // missing its settings file is said in the log, and a start whose listener fails ends the
  // program instead of leaving it running without one.
  bool RunsAsService = false;
  // The local time for the issue records and the console's counts of the day; tests set it.
  std::function<TDateTime()> Clock = Now;
  // A device of the caller's instead of the mode's own (tests): the mode's loader is not run.
  std::optional<ModeDevices> Devices{};
  // A handler instead of the mode's (tests, benchmarks).
  HandlerFactory Handler{};
  // A record store of the caller's instead of the one [RecordStore] names (tests).
  std::unique_ptr<TDoorlockRecordManager> Store{};
};

class Program {
 public:
  // The single objects, the record store (opened from [RecordStore]; a store out of reach is
  // logged and tried again at its next use) and the device. Throws what reading the settings
  // throws.
  explicit Program(ProgramSetup setup);
  // Stops the listener, waiting for every worker, then releases the device, the store and the
  // log writer.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int InterfaceMode() const { return mode_; }
  bool RunsAsService() const { return runsAsService_; }
  // GBK; empty for a mode not served.
  const std::string& Title() const;
  const ModeConsole* Console() const { return ConsoleOf(mode_); }

  TOption& Option() const { return *single_.Option; }
  TLogFile& LogFile() const { return *single_.LogFile; }
  TSysOption& SysOption() const { return *single_.SysOption; }
  // The card-issue record store; every program has one, only a mode that keeps records uses it.
  TDoorlockRecordManager& DoorlockRecordManager() const { return *store_; }
  // The store when the mode keeps card-issue records, else null.
  TDoorlockRecordManager* UsedRecordStore() const;

  TBasePolice* PoliceDevice() const { return devices_.PoliceDevice.get(); }
  TBaseDoorlock* DoorlockDevice() const { return devices_.DoorlockDevice.get(); }
  TBaseMember* MemberDevice() const { return devices_.MemberDevice.get(); }
  const ModeDevices& Devices() const { return devices_; }
  const DeviceStatus& DeviceState() const { return devices_.State; }
  // The police reader's settings dialog: the console that has one hands it in.
  void SetReaderOptionDialog(std::function<void()> dialog);

  Listener& TCPServer() const { return *listener_; }
  bool Listening() const;
  const std::shared_ptr<ActivitySink>& Activity() const { return activity_; }
  TDateTime Now() const { return parts_.Clock(); }

  // Starts the listener on the mode's port. Throws PortUnavailableError when the port is taken,
  // ListenerError for settings the listener cannot take (a port no port can have, an address
  // or range that does not parse).
  void StartListener();
  // Stops the listener, waiting for every worker; `onOverrun` gets the message when a handler
  // is still busy at the wait's limit.
  Listener::StopResult StopListener(const std::function<void(const std::string&)>& onOverrun = {});
  // What keeps the program from doing its work (no device, a record store that failed), each
  // text written to the log on one line; returned for a console to show. The store connects on
  // its own thread: when its outcome is not known yet, a failure is written once it is (Serve).
  std::vector<QString> ReportStartProblems();
  // Once the application's event loop exists and the listener runs: the service manager hears
  // READY and the watchdog's keep-alive (ServiceNotifier), and a store in use is checked every
  // few seconds so that its status follows a server that goes and comes back.
  void Serve();
  // Before the application object goes: the reports and the checks end.
  void EndServing();
  // The timer of the store's checks while the program serves; null before or without a store
  // in use. Tests shorten it.
  QTimer* StoreTimer() const { return storeTimer_.get(); }

 private:
  void LogProblem(const QString& text) const;

  const int mode_;
  const bool runsAsService_;
  SingleObjects single_;
  std::unique_ptr<TDoorlockRecordManager> store_;
  std::function<void()> readerOption_;
  ModeParts parts_;
  ModeDevices devices_;
  std::shared_ptr<ActivitySink> activity_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<ServiceNotifier> notifier_;
  std::unique_ptr<QTimer> storeTimer_;
  // Looks for the store's first outcome while it is awaited.
  std::unique_ptr<QTimer> outcomeTimer_;
  bool storeOutcomeAwaited_ = false;
};

}  // namespace vireo
