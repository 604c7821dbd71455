#include "text/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/Platform.h"
#include "text/Convert.h"

namespace vireo {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

constexpr std::int64_t kEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

bool ValidParts(const DateTimeParts& p) {
  return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
         p.day <= DaysInMonth(p.year, p.month) && p.hour >= 0 && p.hour < 24 && p.minute >= 0 &&
         p.minute < 60 && p.second >= 0 && p.second < 60 && p.millisecond >= 0 &&
         p.millisecond < 1000;
}

// Reads 1 to `maxDigits` digits at `pos`.
bool ReadNumber(std::string_view text, std::size_t& pos, std::size_t maxDigits, int& value,
                std::size_t minDigits = 1) {
  std::size_t n = 0;
  value = 0;
  while (pos < text.size() && n < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos++] - '0');
    ++n;
  }
  return n >= minDigits;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

TDateTime EncodeDateTime(const DateTimeParts& p) {
  if (!ValidParts(p)) throw ConvertError("Invalid argument to date encode");
  const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day) - kEpoch);
  const double time =
      static_cast<double>(((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond) /
      kMsPerDay;
  // Before the epoch the whole part counts back while the time of day still counts forward.
  return days < 0 ? days - time : days + time;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  auto ms = static_cast<std::int64_t>(std::llround(fraction * kMsPerDay));
  if (ms >= kMsPerDay) {  // rounded up to the next midnight
    ms -= kMsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  DateTimeParts p;
  CivilFromDays(static_cast<std::int64_t>(whole) + kEpoch, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime LocalDateTime(std::chrono::system_clock::time_point instant) {
  // Whole seconds counted down, so that an instant before 1970 keeps a forward fraction.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  const std::tm local = LocalTime(std::chrono::system_clock::to_time_t(seconds));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant - seconds);
  return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                         local.tm_min, local.tm_sec, static_cast<int>(ms.count())});
}

TDateTime Now() { return LocalDateTime(std::chrono::system_clock::now()); }

TDateTime IncMinutes(TDateTime value, std::int64_t minutes) {
  return (value * 1440 + static_cast<double>(minutes)) / 1440;
}

std::string DateTimeToStr(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char buffer[32];
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
  }
  return buffer;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  DateTimeParts p;
  std::size_t pos = 0;
  if (!ReadNumber(text, pos, 4, p.year, 4) || !Expect(text, pos, '-') ||
      !ReadNumber(text, pos, 2, p.month) || !Expect(text, pos, '-') ||
      !ReadNumber(text, pos, 2, p.day)) {
    return false;
  }
  if (pos < text.size()) {
    if (!Expect(text, pos, ' ')) return false;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (!ReadNumber(text, pos, 2, p.hour) || !Expect(text, pos, ':') ||
        !ReadNumber(text, pos, 2, p.minute)) {
      return false;
    }
    if (pos < text.size() && (!Expect(text, pos, ':') || !ReadNumber(text, pos, 2, p.second))) {
      return false;
    }
    if (pos != text.size()) return false;
  }
  if (!ValidParts(p)) return false;
  value = EncodeDateTime(p);
  return true;
}

TDateTime StrToDateTime(std::string_view text) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value)) {
    throw ConvertError("'" + std::string(text) + "' is not a valid date and time");
  }
  return value;
}

std::string FormatTimestamp(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  return buffer;
}

std::string FormatCompactDate(TDateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", p.year, p.month, p.day);
  return buffer;
}

}  // namespace vireo
