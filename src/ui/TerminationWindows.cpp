#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ui/TerminationWatch.h"

namespace vireo {

namespace {

std::atomic<bool> watching{false};
// Only read and written on the main thread.
std::function<void()>* currentRequest = nullptr;
// Set when the watch is released, that is when the program has shut down in order.
HANDLE finished = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Runs on a thread of its own: hand the request to the main thread's event loop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        if (currentRequest != nullptr) (*currentRequest)();
      },
      Qt::QueuedConnection);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process when this returns: give the orderly shut-down its time.
    WaitForSingleObject(finished, 4500);
  }
  return TRUE;
}

}  // namespace

class TerminationWatch::Impl {
 public:
  explicit Impl(std::function<void()> onRequest) : onRequest_(std::move(onRequest)) {
    bool expected = false;
    if (!watching.compare_exchange_strong(expected, true))
      throw std::logic_error("a termination watch is already set");
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    currentRequest = &onRequest_;
    if (finished == nullptr || !SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
      const DWORD error = GetLastError();
      Release();
      throw std::system_error(static_cast<int>(error), std::system_category(),
                              "SetConsoleCtrlHandler");
    }
  }

  ~Impl() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Release();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

 private:
  void Release() {
    currentRequest = nullptr;
    if (finished != nullptr) {
      SetEvent(finished);
      CloseHandle(finished);
      finished = nullptr;
    }
    watching.store(false);
  }

  std::function<void()> onRequest_;
};

TerminationWatch::TerminationWatch(std::function<void()> onRequest)
    : impl_(std::make_unique<Impl>(std::move(onRequest))) {}

TerminationWatch::~TerminationWatch() = default;

}  // namespace vireo
