#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vireo {

// Raised when a text does not convert to the number or date-time that the caller needs.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A 32-bit integer: optional blanks before it, optional sign, then decimal digits, or
// hexadecimal digits after "0x", "0X" or "$". Nothing may follow. Values outside 32 bits fail.
bool TryStrToInt(std::string_view text, std::int32_t& value);
std::int32_t StrToInt(std::string_view text);  // throws ConvertError
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

std::string IntToStr(std::int64_t value);

}  // namespace vireo
