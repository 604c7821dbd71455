#pragma once

// What the simulated device libraries share: a settings file and a trace, both in the process's
// working directory, and small text helpers.

#include <map>
#include <optional>
#include <string>

namespace vireo::sim {

// A settings file as "section/key" -> value, names in lower case, values as written after '='
// (UTF-8). Lines starting with ';' or '#' are comments. A missing file reads as empty.
using SimSettings = std::map<std::string, std::string>;
SimSettings ReadSimSettings(const char* fileName);

std::optional<std::string> Value(const SimSettings& settings, const std::string& sectionKey);
// `text` without the blanks, tabs and carriage returns around it.
std::string Trimmed(const std::string& text);
// A whole number (blanks around it allowed), or `fallback` when `text` is no number.
int ParseInt(const std::string& text, int fallback);
// The key's whole number, or `fallback` when the key is absent or no number.
int IntValue(const SimSettings& settings, const std::string& sectionKey, int fallback);

// Appends `line` and a line feed to the file in one write, so that lines of concurrent calls
// never mix.
void Trace(const char* fileName, const std::string& line);

std::u16string Utf16FromUtf8(const std::string& utf8);

}  // namespace vireo::sim
