#pragma once

// The simulated encoder's settings: section [Encoder] of MemberSim.ini in the working directory
// (UTF-8), read afresh at every operation, so a change takes effect at the next call.

#include <array>
#include <optional>
#include <string>

namespace vireo::sim {

inline constexpr const char* kMemberSimIni = "MemberSim.ini";
inline constexpr const char* kMemberSimTrace = "MemberSim.trace";

// Every key is optional; an absent one takes the value given here.
struct MemberSimSettings {
  bool WriteResult = true;
  bool ReadResult = true;
  // What ReadCard hands out, UTF-8, whatever its result: the text after the key's "=" as it
  // stands (blanks included, empty when nothing follows); none when the key is absent.
  std::optional<std::string> CardNo;
  std::optional<std::string> Password;
  std::optional<std::string> ExpireDate;
  std::optional<std::string> Name;
  std::optional<std::string> Score;

  // A result key is false for 0, true for any other number, its default for no number.
  static MemberSimSettings Load();
  // Replaces MemberSim.ini with [Encoder], both results as 1 or 0 and the outputs that are set.
  // False when the file cannot be written.
  bool Save() const;
};

// The outputs of ReadCard in the order of its arguments, each with its key.
struct ReadOutput {
  const char* key;
  std::optional<std::string> MemberSimSettings::*value;
};
inline constexpr std::array<ReadOutput, 5> kReadOutputs = {{
    {"CardNo", &MemberSimSettings::CardNo},
    {"Password", &MemberSimSettings::Password},
    {"ExpireDate", &MemberSimSettings::ExpireDate},
    {"Name", &MemberSimSettings::Name},
    {"Score", &MemberSimSettings::Score},
}};

}  // namespace vireo::sim
