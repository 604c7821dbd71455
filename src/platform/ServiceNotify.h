#pragma once

// Telling the service manager how the program is doing. Kept apart from Platform.h because only
// Linux with systemd has one; the implementation is chosen in CMake (ServiceNotifySystemd.cpp,
// ServiceNotifyNone.cpp).

#include <chrono>
#include <string_view>

namespace vireo {

// Sends `state` (lines "KEY=value", UTF-8: READY=1, STATUS=..., WATCHDOG=1) to the service manager
// that started the program. Nothing when no service manager listens (NOTIFY_SOCKET unset: a
// program started by hand or from a desktop) or on a system without one. Never fails towards the
// caller; safe from any thread.
void NotifyServiceManager(std::string_view state) noexcept;

// How often the service manager wants to hear WATCHDOG=1 at the latest; zero when it does not
// watch this process (no WatchdogSec=, or another process's watchdog, or no service manager).
std::chrono::microseconds ServiceWatchdogInterval() noexcept;

}  // namespace vireo
