#pragma once

#include <string>
#include <string_view>

#include "text/DateTime.h"

namespace vireo {

// The store keeps a date-time as a timestamp of the same local wall time, with no time zone
// attached, so that neither engine converts it and a value read back equals the one written,
// rounded to the millisecond.

// "yyyy-MM-dd hh:mm:ss.zzz" of `value`, the form both engines take. Throws ConvertError for a
// value outside the years 1 to 9999 (or not a number).
std::string SqlTimestamp(TDateTime value);

// A timestamp as the engines give it back as text: "yyyy-MM-dd hh:mm:ss" (or a "T" between
// date and time) with an optional fraction of up to six digits (PostgreSQL drops trailing zeros
// of the fraction; digits past the third count nothing). Throws ConvertError for anything else,
// a date that does not exist included.
TDateTime ParseSqlTimestamp(std::string_view text);

// For the records dialog: 0 when `text` is empty or unreadable, so that one odd row (written by
// hand) does not hide the others.
TDateTime TimeOrZero(std::string_view text);

}  // namespace vireo
