#pragma once

// The program run as its service runs it (with --data-dir): what nobody at a screen sees goes to
// the log and stderr, a start that fails ends the program, and the service manager hears when it
// serves and while it is well.

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ui/MessageBox.h"

class QTimer;

namespace vireo {

class ServiceWatch;
class TMainForm;

// The start failed and has been reported (log, stderr): the main routine ends with status 1.
class StartFailed : public std::runtime_error {
 public:
  StartFailed() : std::runtime_error("start failed") {}
};

// From the making of the main window to the end of the run: every box goes through here. On a
// platform without a screen (offscreen, minimal) nobody could close a box: its text goes to the
// log instead (an error box as an error). Where there is a screen the box is shown as always.
// The error boxes of the window's start are kept for the start's report. Main thread.
class ServiceBoxes {
 public:
  ServiceBoxes();
  ~ServiceBoxes();
  ServiceBoxes(const ServiceBoxes&) = delete;
  ServiceBoxes& operator=(const ServiceBoxes&) = delete;

  // When the window's listener is not listening: writes the start's error boxes (or, without
  // any, that the listener did not start) as one error entry of the log, the same text on stderr
  // unless the log's mirror already put it there, and throws StartFailed. Ends the start: later
  // boxes are not kept.
  void EndStart(const TMainForm& form);

 private:
  MessageBoxHook hook_;
  bool screen_ = false;
  bool starting_ = true;
  std::vector<QString> startErrors_;
};

// Tells the service manager (NotifyServiceManager) that the window's listener serves: READY=1
// and STATUS= with the port and the record store's state once made, STATUS= again when that
// changes, and WATCHDOG=1 from the main thread's event loop only while the listener's network
// thread and the store's thread answer (the store within its Timeout). Sends nothing where no
// service manager listens. Made after the listener has started; `form` must outlive it.
class ServiceNotifier : public QObject {
 public:
  explicit ServiceNotifier(const TMainForm& form);
  ~ServiceNotifier() override;

 private:
  QString StatusLine() const;
  void Tick();

  const TMainForm& form_;
  std::unique_ptr<ServiceWatch> watch_;
  QTimer* timer_ = nullptr;
  bool silentLogged_ = false;
};

}  // namespace vireo
