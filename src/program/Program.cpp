/*
 * Assembles what one interface mode needs, runs it and takes it down again. The constructor
 * settles the store, the device and the handler, preferring the caller's own, and gives the
 * handler to a listener that is not started yet. RunWithoutWindow calls ReportStartProblems,
 * StartListener, Serve, EndServing and StopListener in that order: the first records whether Serve
 * must still wait for the store's outcome, and Serve makes the notifier only while the listener
 * runs. The timers and the notifier use the store and the listener, so they are dropped first.
 */
#include "program/Program.h"

#include <QTimer>
#include <stdexcept>
#include <utility>

#include "program/ModeTexts.h"
#include "program/ServiceNotifier.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/ExposedFiles.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "text/Text.h"

namespace vireo {
namespace {

std::unique_ptr<TDoorlockRecordManager> OpenRecordStore(TLogFile& log, const TSysOption& settings,
                                                        const std::filesystem::path& dir) {
  const RecordStoreSettings store = RecordStoreSettings::Load(settings.FileName, dir);
  if (store.Driver == "QSQLITE") {
    // The database and SQLite's journals beside it (left from an earlier run, if any).
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::path file = store.DatabaseFile;
      // += extends the file name itself, where /= would add a folder level: Client.db becomes
      // Client.db-wal.
      file += suffix;
      if (auto notice = ReadableByOthersNotice(file, FileHolds::kGuestData)) log.WriteLog(*notice);
    }
  }
  auto manager = std::make_unique<TDoorlockRecordManager>(log);
  manager->Open(store);
  return manager;
}

// How often a store in use is checked when nothing else asks it.
constexpr int kStoreCheckMs = 5000;
// How often the store's first outcome is looked for: as often as the window looks at it.
constexpr int kOutcomeCheckMs = 100;

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here: single_
// must stay declared before store_, and both before parts_, which is built from them.
Program::Program(ProgramSetup setup)
    : mode_(setup.Mode),
      runsAsService_(setup.RunsAsService),
      single_(StartUp(setup.Dir, setup.RunsAsService)),
      store_(setup.Store != nullptr
                 ? std::move(setup.Store)
                 : OpenRecordStore(*single_.LogFile, *single_.SysOption, setup.Dir)),
      parts_{*single_.LogFile, *single_.SysOption, store_.get(), std::move(setup.Clock),
             [this] {
               // Looked up at each call, so a dialog set after construction is still found;
               // without one the call does nothing.
               if (readerOption_) readerOption_();
             }},
      activity_(std::make_shared<ActivitySink>()) {
  const ModeEntry* entry = FindMode(mode_);
  if (setup.Devices) {
    devices_ = std::move(*setup.Devices);
  } else if (entry != nullptr) {
    devices_ = entry->LoadDevice(parts_, setup.DeviceDir.empty() ? setup.Dir : setup.DeviceDir);
  }
  HandlerFactory handler = std::move(setup.Handler);
  // Needs devices_ filled in above, so the device has to be settled before the handler.
  if (!handler && entry != nullptr) handler = entry->Handler(parts_, devices_);
  if (!handler) {
    // A mode this program does not serve: its connections are closed without a reply, as for
    // a request the handler does not recognise.
    handler = [mode = mode_]() -> std::unique_ptr<MessageHandler> {
      // Thrown when a handler is asked for, not here, so a program of an unknown mode can still be
      // constructed.
      throw std::logic_error(Gbk("接口模式 ") + std::to_string(mode) +
                             Gbk(" 没有登记请求处理程序"));
    };
  }
  listener_ = std::make_unique<Listener>(WithActivity(std::move(handler), activity_));
}

Program::~Program() {
  EndServing();
  // Every worker has ended before the device, the store and the log go.
  listener_->Stop();
  listener_.reset();
  devices_ = ModeDevices();
  store_.reset();
}

const std::string& Program::Title() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string none;
  const ModeEntry* entry = FindMode(mode_);
  return entry != nullptr ? entry->Title : none;
}

TDoorlockRecordManager* Program::UsedRecordStore() const {
  const ModeConsole* console = Console();
  return console != nullptr && console->KeepsRecords ? store_.get() : nullptr;
}

void Program::SetReaderOptionDialog(std::function<void()> dialog) {
  readerOption_ = std::move(dialog);
}

bool Program::Listening() const { return listener_->Active(); }

void Program::StartListener() {
  const ModeEntry* entry = FindMode(mode_);
  if (entry == nullptr) {
    throw std::logic_error(Gbk("接口模式 ") + std::to_string(mode_) + Gbk(" 没有登记监听端口"));
  }
  const std::uint16_t port = CheckedPort(entry->PortNo(SysOption()), SysOption());
  listener_->Start(port, SettingsListenerOptions(SysOption(), LogFile()));
}

Listener::StopResult Program::StopListener(
    const std::function<void(const std::string&)>& onOverrun) {
  return listener_->Stop(onOverrun);
}

std::vector<QString> Program::ReportStartProblems() {
  std::vector<QString> problems;
  if (!DeviceState().Problem.empty()) {
    problems.push_back(DeviceProblemText(mode_, DeviceState()));
  }
  if (const TDoorlockRecordManager* store = UsedRecordStore()) {
    const RecordStoreStatus status = store->Status();
    // Serve reads this flag: a store still connecting adds no problem here, and its failure is
    // logged later.
    storeOutcomeAwaited_ = !status.Known;
    if (status.Known && !status.Ok) problems.push_back(StoreProblemText(status));
  }
  for (const QString& text : problems) LogProblem(text);
  return problems;
}

void Program::LogProblem(const QString& text) const {
  // Works on a copy, since the caller's text keeps its line breaks for display.
  QString line = text;
  line.replace(u'\n', u' ');
  LogFile().WriteLog(GbkFromQString(line));
}

// May be called again, as the destructor does: resetting an empty pointer does nothing.
void Program::EndServing() {
  outcomeTimer_.reset();
  storeTimer_.reset();
  notifier_.reset();
}

// Each part is made only if absent, so a repeated call starts no second timer or notifier.
void Program::Serve() {
  if (Listening() && notifier_ == nullptr) notifier_ = std::make_unique<ServiceNotifier>(*this);
  if (TDoorlockRecordManager* store = UsedRecordStore(); store != nullptr && !storeTimer_) {
    storeTimer_ = std::make_unique<QTimer>();
    storeTimer_->setInterval(kStoreCheckMs);
    QObject::connect(storeTimer_.get(), &QTimer::timeout, [store] { store->Probe(); });
    storeTimer_->start();
  }
  if (storeOutcomeAwaited_ && !outcomeTimer_) {
    outcomeTimer_ = std::make_unique<QTimer>();
    outcomeTimer_->setInterval(kOutcomeCheckMs);
    QObject::connect(outcomeTimer_.get(), &QTimer::timeout, [this] {
      const RecordStoreStatus status = store_->Status();
      if (!status.Known) return;
      storeOutcomeAwaited_ = false;
      // Stopped, not reset: destroying the timer here would destroy the lambda that is still
      // running.
      outcomeTimer_->stop();
      if (!status.Ok) LogProblem(StoreProblemText(status));
    });
    outcomeTimer_->start();
  }
}

}  // namespace vireo
