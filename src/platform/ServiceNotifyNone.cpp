#include "platform/ServiceNotify.h"

namespace vireo {

// No service manager to tell on this system: a Windows service or a program started by hand.
void NotifyServiceManager(std::string_view) noexcept {}

std::chrono::microseconds ServiceWatchdogInterval() noexcept {
  return std::chrono::microseconds(0);
}

}  // namespace vireo
