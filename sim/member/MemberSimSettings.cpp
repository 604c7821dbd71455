/*
 * Translates between the [Encoder] section and MemberSimSettings. Load and Save walk the same
 * kReadOutputs table, so what one writes under a key the other finds again.
 */
#include "MemberSimSettings.h"

#include "SimSupport.h"

namespace vireo::sim {
namespace {

// ReadSimSettings stores names in lower case, so "CardNo" has to be looked up as "encoder/cardno".
std::string EncoderKey(const char* key) { return "encoder/" + Lower(key); }

bool ResultValue(const SimSettings& settings, const char* key) {
  return IntValue(settings, EncoderKey(key), 1) != 0;
}

}  // namespace

MemberSimSettings MemberSimSettings::Load() {
  const SimSettings file = ReadSimSettings(kMemberSimIni);
  MemberSimSettings settings;
  settings.WriteResult = ResultValue(file, "WriteResult");
  settings.ReadResult = ResultValue(file, "ReadResult");
  for (const ReadOutput& output : kReadOutputs) {
    settings.*output.value = Value(file, EncoderKey(output.key));
  }
  return settings;
}

bool MemberSimSettings::Save() const {
  std::string text = "[Encoder]\n";
  text += std::string("WriteResult=") + Flag(WriteResult) + "\n";
  text += std::string("ReadResult=") + Flag(ReadResult) + "\n";
  for (const ReadOutput& output : kReadOutputs) {
    // The parentheses make "=" join a std::string first; two plain C strings cannot be added.
    if (const auto& value = this->*output.value) text += output.key + ("=" + *value) + "\n";
  }
  return WriteSimSettings(kMemberSimIni, text);
}

}  // namespace vireo::sim
