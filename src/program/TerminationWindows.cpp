#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "program/TerminationWatch.h"

namespace vireo {

namespace {

std::atomic<bool> watching{false};
// Only read and written on the main thread.
std::function<void()>* currentRequest = nullptr;

// Signalled while no watch is set, that is once the program has shut down in order. Made once
// and never closed: a console handler may still be waiting on it on its own thread when the
// main thread releases the watch.
HANDLE FinishedEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Runs on a thread of its own: hand the request to the main thread's event loop.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        application,
        [] {
          if (currentRequest != nullptr) (*currentRequest)();
        },
        Qt::QueuedConnection);
  }
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process when this returns: give the orderly shut-down its time.
    WaitForSingleObject(FinishedEvent(), 4500);
  }
  return TRUE;
}

// A program of the GUI subsystem has no console, so the end of the session reaches it only as
// WM_QUERYENDSESSION and then WM_ENDSESSION, sent to each of its top-level windows. The first
// only asks whether the session may end: Qt answers yes, and nothing is done yet, since another
// program may still refuse. WM_ENDSESSION with a nonzero wParam says that it does end; the
// process may be ended as soon as the message has been handled, so the request is handled
// inside it. Qt's own handling goes on afterwards.
class SessionEndFilter final : public QAbstractNativeEventFilter {
 public:
  SessionEndFilter(const std::function<void()>& onRequest,
                   const std::function<void()>& onSessionEnd)
      : onRequest_(onRequest), onSessionEnd_(onSessionEnd) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "windows_generic_MSG") return false;
    const MSG& msg = *static_cast<const MSG*>(message);
    // Every top-level window gets the message, Qt's hidden ones included: act on the first.
    if (msg.message != WM_ENDSESSION || msg.wParam == FALSE || ended_) return false;
    ended_ = true;
    // No exception may pass through the system's call of the window procedure.
    try {
      onRequest_();
      if (onSessionEnd_) onSessionEnd_();
    } catch (...) {
    }
    return false;
  }

 private:
  const std::function<void()>& onRequest_;
  const std::function<void()>& onSessionEnd_;
  bool ended_ = false;
};

}  // namespace

class TerminationWatch::Impl {
 public:
  Impl(std::function<void()> onRequest, std::function<void()> onSessionEnd)
      : onRequest_(std::move(onRequest)),
        onSessionEnd_(std::move(onSessionEnd)),
        filter_(onRequest_, onSessionEnd_) {
    bool expected = false;
    if (!watching.compare_exchange_strong(expected, true))
      throw std::logic_error("a termination watch is already set");
    currentRequest = &onRequest_;
    if (FinishedEvent() == nullptr || !ResetEvent(FinishedEvent()) ||
        !SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
      const DWORD error = GetLastError();
      Release();
      throw std::system_error(static_cast<int>(error), std::system_category(),
                              "SetConsoleCtrlHandler");
    }
    QCoreApplication::instance()->installNativeEventFilter(&filter_);
  }

  ~Impl() {
    QCoreApplication::instance()->removeNativeEventFilter(&filter_);
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Release();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

 private:
  void Release() {
    currentRequest = nullptr;
    if (FinishedEvent() != nullptr) SetEvent(FinishedEvent());
    watching.store(false);
  }

  std::function<void()> onRequest_;
  std::function<void()> onSessionEnd_;
  SessionEndFilter filter_;
};

TerminationWatch::TerminationWatch(std::function<void()> onRequest,
                                   std::function<void()> onSessionEnd)
    : impl_(std::make_unique<Impl>(std::move(onRequest), std::move(onSessionEnd))) {}

TerminationWatch::~TerminationWatch() = default;

}  // namespace vireo
