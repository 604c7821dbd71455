#pragma once

// Date-times are local times held as a count of days since 1899-12-30 00:00, the time of day
// as the fraction; this is the form in which the devices and the record store take them.
// Text forms use the program's fixed formats "yyyy-MM-dd" and "hh:mm:ss" (24-hour clock).

#include <chrono>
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

// The wall-clock date and time of the process's time zone at `instant`, to the millisecond.
// Values count wall-clock days: across a change of the zone's offset they jump with the clock
// (the hour skipped in spring is missing, the hour repeated in autumn comes twice), so that
// the log, the file names and the devices always see what a clock on the wall shows.
TDateTime LocalDateTime(std::chrono::system_clock::time_point instant);
TDateTime Now();  // LocalDateTime of the present moment
// (t * 1440 + n) / 1440: arithmetic on the wall-clock count, which takes no notice of a change
// of offset in between. 64 bits, so that a 32-bit setting negated (moving the other way) fits.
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
