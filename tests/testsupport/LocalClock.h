#pragma once

// Local time for the tests, from sources other than the program's own clock. The machines that
// run the tests keep UTC, where a clock that forgot the time zone would pass unseen; the tests
// that deal with local time therefore run a second time under TZ=Asia/Shanghai (tests/CMakeLists.txt)
// and compare with WallClockNow, and a few put the process in a zone of their own.

#include <time.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "text/DateTime.h"

namespace vireo::test {

// Throws unless the zone `zone` (an IANA name such as "Asia/Shanghai", or a TZ value) has its
// rules on this machine: the C library would take a zone it does not find for UTC without a
// word, and a test under it would pass for the wrong reason. Values without an area (a POSIX
// rule such as "CET-1CEST", "UTC") are taken as they are.
inline void RequireZoneData(std::string zone) {
  if (!zone.empty() && zone.front() == ':') zone.erase(0, 1);
  if (zone.find('/') == std::string::npos || zone.front() == '/') return;
  const char* dir = std::getenv("TZDIR");
  const std::filesystem::path rules =
      std::filesystem::path(dir != nullptr ? dir : "/usr/share/zoneinfo") / zone;
  if (!std::filesystem::is_regular_file(rules)) {
    throw std::runtime_error("no rules for the time zone " + zone + " at " + rules.string() +
                             ": install tzdata");
  }
}

// The wall-clock time now in the process's time zone, through Qt's clock and zone rules rather
// than Now(): comparing what the program stamps with this catches a clock that is not local
// time, which comparing Now() with Now() never would.
inline TDateTime WallClockNow() {
  if (const char* zone = std::getenv("TZ")) RequireZoneData(zone);
  const QDateTime now = QDateTime::currentDateTime();
  const QDate day = now.date();
  const QTime time = now.time();
  return EncodeDateTime({day.year(), day.month(), day.day(), time.hour(), time.minute(),
                         time.second(), time.msec()});
}

// Puts the process in the time zone `zone` (an IANA name) for the scope, then back in the one it
// had. Changes the environment: only for tests that run no other threads meanwhile.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    RequireZoneData(zone);
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(zone);
  }
  ~ScopedTimeZone() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  // localtime_r reads TZ only when told to by tzset.
  static void Set(const char* zone) {
    if (zone != nullptr)
      setenv("TZ", zone, 1);
    else
      unsetenv("TZ");
    tzset();
  }

  std::optional<std::string> old_;
};

}  // namespace vireo::test
