#pragma once

// Date-times are local times held as a count of days since 1899-12-30 00:00, the time of day
// as the fraction; this is the form in which the devices and the record store take them.
// Text forms use the program's fixed formats "yyyy-MM-dd" and "hh:mm:ss" (24-hour clock).

#include <cstdint>
#include <string>
#include <string_view>

namespace vireo {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Throws ConvertError for a date or time that does not exist.
TDateTime EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(TDateTime value);  // rounded to the nearest millisecond

TDateTime Now();  // local time
// (t * 1440 + n) / 1440. 64 bits, so that a 32-bit setting negated (moving the other way) fits.
TDateTime IncMinutes(TDateTime value, std::int64_t minutes);

// "yyyy-MM-dd hh:mm:ss"; the time is left out when the value holds a whole day.
std::string DateTimeToStr(TDateTime value);
// Date "yyyy-MM-dd" (one-digit month and day accepted), optionally one blank and the time
// "hh:mm[:ss]". Throws ConvertError naming the text when it does not read.
TDateTime StrToDateTime(std::string_view text);
bool TryStrToDateTime(std::string_view text, TDateTime& value);

// "yyyy-mm-dd hh:nn:ss", always with the time, as the log stamps its entries.
std::string FormatTimestamp(TDateTime value);
// "yyyymmdd", as the daily log names its file.
std::string FormatCompactDate(TDateTime value);

}  // namespace vireo
