#include "program/ServiceNotifier.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/ServiceWatch.h"
#include "net/Listener.h"
#include "platform/ServiceNotify.h"
#include "program/Program.h"
#include "recordstore/DoorlockRecordManager.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/QtText.h"
#include "text/Text.h"

namespace vireo {
namespace {

// How long the network thread may take to run a question: it only accepts and reads, so a few
// seconds behind means it is stuck.
constexpr std::chrono::milliseconds kListenerLimit{5000};

}  // namespace

ServiceNotifier::ServiceNotifier(const Program& program)
    : program_(program), watch_(std::make_unique<ServiceWatch>(NotifyServiceManager)) {
  watch_->Watch(
      "listener",
      [&program](std::function<void()> answer) {
        return program.Listening() && program.TCPServer().Post(std::move(answer));
      },
      kListenerLimit);
  const std::filesystem::path& iniFile = program.SysOption().FileName;
  const int timeout = RecordStoreSettings::Load(iniFile, iniFile.parent_path()).Timeout;
  watch_->Watch(
      "store",
      [&program](std::function<void()> answer) {
        program.DoorlockRecordManager().Post(std::move(answer));
        return true;
      },
      std::chrono::seconds(std::max(timeout, 0)));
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
  QString line =
      QStringLiteral(u"监听端口 %1").arg(program_.Listening() ? program_.TCPServer().Port() : 0);
  {
    const RecordStoreStatus status = program_.DoorlockRecordManager().Status();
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
  if (silent.empty() == !silentLogged_) return;
  TLogFile& log = program_.LogFile();
  silentLogged_ = !silent.empty();
  if (silentLogged_) {
    std::string names;
    for (const std::string& name : silent) names += (names.empty() ? "" : ", ") + name;
    log.WriteLog(Gbk("没有在时限内回应，不再向 systemd 报告运行正常：") + names, LogLevel::kError);
  } else {
    log.WriteLog(Gbk("已恢复回应，继续向 systemd 报告运行正常"));
  }
}

}  // namespace vireo
