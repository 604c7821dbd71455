/*
 * Converts between TDateTime and the timestamp text that the engines store, with a strict parser
 * and a lenient wrapper around it. Writing always gives three fraction digits; reading accepts
 * none to six.
 */
#include "recordstore/SqlTime.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "text/Convert.h"

namespace vireo {

std::string SqlTimestamp(TDateTime value) {
  constexpr double kBeyondYear9999 = 2'958'466;  // days; keeps the decoding in range
  // NaN needs the isfinite test, as it would pass the comparison. The year check after decoding
  // then sets the exact limits.
  if (!std::isfinite(value) || std::fabs(value) > kBeyondYear9999) {
    throw ConvertError("Invalid date-time value");
  }
  const DateTimeParts p = DecodeDateTime(value);
  if (p.year < 1 || p.year > 9999) throw ConvertError("Invalid date-time value");
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                p.hour, p.minute, p.second, p.millisecond);
  return buffer;
}

TDateTime ParseSqlTimestamp(std::string_view s) {
  DateTimeParts p;
  std::size_t pos = 0;
  const auto number = [&](std::size_t digits, int& value) {
    value = 0;
    for (std::size_t i = 0; i < digits; ++i, ++pos) {
      if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
      value = value * 10 + (s[pos] - '0');
    }
    return true;
  };
  // Takes one character if it is among `any`.
  const auto expect = [&](std::string_view any) {
    return pos < s.size() && any.find(s[pos++]) != std::string_view::npos;
  };
  // Widths are fixed: "2024-1-5" fails at the month, where two digits are required.
  bool ok = number(4, p.year) && expect("-") && number(2, p.month) && expect("-") &&
            number(2, p.day) && expect(" T") && number(2, p.hour) && expect(":") &&
            number(2, p.minute) && expect(":") && number(2, p.second);
  if (ok && pos < s.size()) {
    // Refuses a bare "." and a zone suffix such as "+02", which would otherwise be silently
    // ignored.
    ok = expect(".") && pos < s.size() && s.size() - pos <= 6;
    // The scale runs 100, 10, 1, 0: ".5" gives 500 ms and ".123456" gives 123.
    for (int scale = 100; ok && pos < s.size(); ++pos, scale /= 10) {
      ok = s[pos] >= '0' && s[pos] <= '9';
      if (ok) p.millisecond += (s[pos] - '0') * scale;  // digits past the third count nothing
    }
  }
  if (!ok) throw ConvertError("'" + std::string(s) + "' is not a valid date and time");
  return EncodeDateTime(p);  // throws for a date that does not exist
}

TDateTime TimeOrZero(std::string_view text) {
  if (text.empty()) return 0;
  try {
    return ParseSqlTimestamp(text);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace vireo
