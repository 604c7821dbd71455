#include "ui/ServiceRun.h"

#include <QGuiApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/Host.h"
#include "host/ServiceWatch.h"
#include "net/Listener.h"
#include "platform/Platform.h"
#include "platform/ServiceNotify.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "text/Text.h"
#include "ui/MainForm.h"
#include "ui/MessageBox.h"

namespace vireo {
namespace {

bool Listening(const TMainForm& form) {
  return form.TCPServer != nullptr && form.TCPServer->Active();
}

// How long the network thread may take to run a question: it only accepts and reads, so a few
// seconds behind means it is stuck.
constexpr std::chrono::milliseconds kListenerLimit{5000};

}  // namespace

ServiceBoxes::ServiceBoxes() {
  const QString platform = QGuiApplication::platformName();
  screen_ = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  hook_ = [this](const MessageRequest& request) {
    const bool error = request.icon == MessageIcon::Error;
    if (starting_ && error) startErrors_.push_back(request.text);
    if (screen_) {
      // Shown as always: the hook stands aside for the box and comes back after it.
      SetMessageBoxHook({});
      ShowMessage(nullptr, request.text, request.caption, request.icon);
      SetMessageBoxHook(hook_);
      return;
    }
    // The start's own errors go into its report; the rest would wait unseen for ever.
    if ((!starting_ || !error) && LogFile != nullptr) {
      LogFile->WriteLog(GbkFromQString(request.caption + QStringLiteral(u"：") + request.text),
                        error ? LogLevel::kError : LogLevel::kInfo);
    }
  };
  SetMessageBoxHook(hook_);
}

ServiceBoxes::~ServiceBoxes() { SetMessageBoxHook({}); }

void ServiceBoxes::EndStart(const TMainForm& form) {
  starting_ = false;
  if (Listening(form)) return;
  QString text =
      startErrors_.empty()
          ? QStringLiteral(u"监听服务器没有启动。")
          : QStringList(startErrors_.begin(), startErrors_.end()).join(QLatin1Char('\n'));
  if (LogFile != nullptr) LogFile->WriteLog(GbkFromQString(text), LogLevel::kError);
  if (LogFile == nullptr || StandardErrorIsTerminal()) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  }
  throw StartFailed();
}

ServiceNotifier::ServiceNotifier(const TMainForm& form)
    : form_(form), watch_(std::make_unique<ServiceWatch>(NotifyServiceManager)) {
  watch_->Watch(
      "listener",
      [&form](std::function<void()> answer) {
        return Listening(form) && form.TCPServer->Post(std::move(answer));
      },
      kListenerLimit);
  if (DoorlockRecordManager != nullptr && SysOption != nullptr) {
    const std::filesystem::path& iniFile = SysOption->FileName;
    const int timeout = RecordStoreSettings::Load(iniFile, iniFile.parent_path()).Timeout;
    watch_->Watch(
        "store",
        [](std::function<void()> answer) {
          if (DoorlockRecordManager == nullptr) return false;
          DoorlockRecordManager->Post(std::move(answer));
          return true;
        },
        std::chrono::seconds(std::max(timeout, 0)));
  }
  watch_->Ready(StatusLine().toStdString());
  const std::chrono::microseconds interval = ServiceWatchdogInterval();
  // Twice per interval, as systemd asks; the status follows the store every few seconds when
  // nobody watches.
  const auto period = interval.count() > 0
                          ? std::chrono::duration_cast<std::chrono::milliseconds>(interval / 2)
                          : std::chrono::milliseconds(5000);
  timer_ = new QTimer(this);
  timer_->setInterval(std::max(period, std::chrono::milliseconds(100)));
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_->start();
  if (interval.count() > 0) Tick();
}

ServiceNotifier::~ServiceNotifier() = default;

QString ServiceNotifier::StatusLine() const {
  QString line = QStringLiteral(u"监听端口 %1").arg(Listening(form_) ? form_.TCPServer->Port() : 0);
  if (DoorlockRecordManager != nullptr) {
    const RecordStoreStatus status = DoorlockRecordManager->Status();
    line += QStringLiteral(u"；记录库 ") + QStringFromGbk(status.Where) +
            (!status.Known ? QStringLiteral(u" 正在连接")
             : status.Ok   ? QStringLiteral(u" 正常")
                           : QStringLiteral(u" 出错"));
  }
  return line;
}

void ServiceNotifier::Tick() {
  watch_->Status(StatusLine().toStdString());
  if (ServiceWatchdogInterval().count() == 0) return;
  const std::vector<std::string> silent = watch_->Tick(ServiceWatch::Clock::now());
  // Said once when the keep-alive stops going out, so that the journal tells why systemd is
  // about to restart the program; once more if it comes back in time.
  if (silent.empty() == !silentLogged_ || LogFile == nullptr) return;
  silentLogged_ = !silent.empty();
  if (silentLogged_) {
    std::string names;
    for (const std::string& name : silent) names += (names.empty() ? "" : ", ") + name;
    LogFile->WriteLog(Gbk("没有在时限内回应，不再向 systemd 报告运行正常：") + names,
                      LogLevel::kError);
  } else {
    LogFile->WriteLog(Gbk("已恢复回应，继续向 systemd 报告运行正常"));
  }
}

}  // namespace vireo
