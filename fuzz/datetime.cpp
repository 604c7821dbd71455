// The date-time reader, as the door-lock handler uses it on the request's dates and times, and
// the text forms of what it reads, moved by any number of minutes as the delay settings move it.
//
// Input: bytes 0-3 the minutes (little-endian, signed), then the text.

#include "text/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "text/Convert.h"

namespace vireo::fuzz {
namespace {

bool Valid(const DateTimeParts& p) {
  return p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= 31 && p.hour >= 0 && p.hour < 24 &&
         p.minute >= 0 && p.minute < 60 && p.second >= 0 && p.second < 60 && p.millisecond >= 0 &&
         p.millisecond < 1000;
}

void CheckDateTime(Input& input) {
  const auto minutes = input.Take<std::int32_t>();
  const std::string text(input.Rest());

  TDateTime value = 0;
  const bool read = TryStrToDateTime(text, value);
  bool threw = false;
  try {
    Require(StrToDateTime(text) == value || !read, "both readers give the same value");
  } catch (const ConvertError&) {
    threw = true;
  }
  Require(threw == !read, "the throwing reader fails when the other does");
  if (!read) return;

  const DateTimeParts parts = DecodeDateTime(value);
  Require(Valid(parts) && parts.year >= 1 && parts.year <= 9999, "a value read is a valid date");
  Require(parts.millisecond == 0, "the text holds no fraction of a second");
  TDateTime again = 0;
  Require(TryStrToDateTime(DateTimeToStr(value), again) && again == value,
          "the text form reads back to the same value");
  Require(TryStrToDateTime(FormatTimestamp(value), again) && again == value,
          "the log's stamp reads back to the same value");

  // Moved as far as 32-bit minutes go, a value may leave the four-digit years; its text forms
  // must still be made, and within those years read back to themselves.
  const TDateTime moved = IncMinutes(value, minutes);
  const DateTimeParts movedParts = DecodeDateTime(moved);
  Require(Valid(movedParts), "a moved value decodes to a valid time of day");
  const std::string stamp = FormatTimestamp(moved);
  const std::string shown = DateTimeToStr(moved);
  FormatCompactDate(moved);
  if (movedParts.year >= 1 && movedParts.year <= 9999) {
    Require(TryStrToDateTime(stamp, again) && FormatTimestamp(again) == stamp,
            "a stamp reads back to itself");
    Require(TryStrToDateTime(shown, again) && DateTimeToStr(again) == shown,
            "a text form reads back to itself");
  }
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  vireo::fuzz::CheckDateTime(input);
  return 0;
}
