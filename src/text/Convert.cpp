#include "text/Convert.h"

#include <charconv>
#include <cstdint>

namespace vireo {

bool TryStrToInt(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16, i += 1;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  const std::string_view digits = text.substr(i);
  // from_chars would take a second sign; the digits must be digits only.
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return false;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  // Hexadecimal spells the 32-bit pattern, so $FFFFFFFF is -1; decimal must fit its range.
  if (base == 16) {
    if (magnitude > 0xFFFFFFFFu) return false;
    const auto bits = static_cast<std::uint32_t>(negative ? 0u - magnitude : magnitude);
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  if (magnitude > limit) return false;
  value = static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                             : static_cast<std::int64_t>(magnitude));
  return true;
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(text, value)) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  std::int32_t value = 0;
  return TryStrToInt(text, value) ? value : fallback;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

}  // namespace vireo
