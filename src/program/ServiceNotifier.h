#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>

class QTimer;

namespace vireo {

class Program;
class ServiceWatch;

// The start failed and has been reported (log, stderr): the main routine ends with status 1.
class StartFailed : public std::runtime_error {
 public:
  StartFailed() : std::runtime_error("start failed") {}
};

// Tells the service manager (NotifyServiceManager) that the program's listener serves: READY=1
// and STATUS= with the port and the record store's state once made, STATUS= again when that
// changes, and WATCHDOG=1 from the main thread's event loop only while the listener's network
// thread and the store's thread answer (the store within its Timeout). Sends nothing where no
// service manager listens. Made after the listener has started; `program` must outlive it.
class ServiceNotifier : public QObject {
 public:
  explicit ServiceNotifier(const Program& program);
  ~ServiceNotifier() override;

 private:
  QString StatusLine() const;
  void Tick();

  const Program& program_;
  std::unique_ptr<ServiceWatch> watch_;
  QTimer* timer_ = nullptr;
  bool silentLogged_ = false;
};

}  // namespace vireo
