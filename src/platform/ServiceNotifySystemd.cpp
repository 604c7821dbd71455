#include <systemd/sd-daemon.h>

#include <cstdint>
#include <string>

#include "platform/ServiceNotify.h"

namespace vireo {

void NotifyServiceManager(std::string_view state) noexcept {
  try {
    // 0: the variables stay for the children (none are started) and for the next notification.
    sd_notify(0, std::string(state).c_str());
  } catch (...) {
    // A notification that cannot be built is a notification not sent; systemd's watchdog or
    // start timeout then tells the truth.
  }
}

std::chrono::microseconds ServiceWatchdogInterval() noexcept {
  std::uint64_t usec = 0;
  if (sd_watchdog_enabled(0, &usec) <= 0) return std::chrono::microseconds(0);
  return std::chrono::microseconds(static_cast<std::int64_t>(usec));
}

}  // namespace vireo
