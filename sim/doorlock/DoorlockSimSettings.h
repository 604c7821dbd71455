#pragma once

// The simulated encoder's settings: section [Encoder] of DoorlockSim.ini in the working
// directory (UTF-8), read afresh at every operation, so a change takes effect at the next call.

#include <cstdint>
#include <optional>
#include <string>

namespace vireo::sim {

inline constexpr const char* kDoorlockSimIni = "DoorlockSim.ini";
inline constexpr const char* kDoorlockSimTrace = "DoorlockSim.trace";

// Every key is optional; an absent one takes the value given here.
struct EncoderSettings {
  bool IssueResult = true;
  // The number IssueCard hands back, whatever its result; none: the card number is left alone.
  std::optional<std::int64_t> IssueCardNo;
  bool ReadResult = true;
  std::optional<std::int64_t> ReadCardNo;  // the same for ReadCard
  bool EraseResult = true;

  // A result key is false for 0, true for any other number, its default for no number. A card
  // number key that holds no number counts as absent.
  static EncoderSettings Load();
  // Replaces DoorlockSim.ini with [Encoder] and these keys, card numbers in signed decimal and
  // only when set. False when the file cannot be written.
  bool Save() const;
};

// A card number as the device delivers it, 64 bits: signed decimal, or a value from 2^63 to
// 2^64-1 taken as the same bits (so it comes out negative). Blanks around it are allowed.
std::optional<std::int64_t> ParseCardNumber(const std::string& text);

}  // namespace vireo::sim
