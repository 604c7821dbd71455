#pragma once

// What the two simulated ID-card libraries share: their settings file, their trace and the
// text conversion for the card file. Everything lives in the process's working directory.

#include <map>
#include <optional>
#include <string>

namespace vireo::sim {

// IdCardSim.ini as "section/key" -> value, names in lower case, values as written after '='
// (UTF-8). A missing file reads as empty.
using SimSettings = std::map<std::string, std::string>;
SimSettings ReadSimSettings();

std::optional<std::string> Value(const SimSettings& settings, const std::string& sectionKey);
// A whole number (blanks around it allowed), or `fallback` when `text` is no number.
int ParseInt(const std::string& text, int fallback);
// The key's whole number, or `fallback` when the key is absent or no number.
int IntValue(const SimSettings& settings, const std::string& sectionKey, int fallback);

// Appends one line to IdCardSim.trace.
void Trace(const std::string& line);

std::u16string Utf16FromUtf8(const std::string& utf8);

}  // namespace vireo::sim
