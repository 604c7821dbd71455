#pragma once

// What the simulated device libraries share: a settings file and a trace, both in the process's
// working directory, and small text helpers.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vireo::sim {

// A settings file as "section/key" -> value, names in lower case, values as written after '='
// (UTF-8). Lines starting with ';' or '#' are comments. A missing file reads as empty.
using SimSettings = std::map<std::string, std::string>;
SimSettings ReadSimSettings(const char* fileName);

std::optional<std::string> Value(const SimSettings& settings, const std::string& sectionKey);
// ASCII letters in lower case, as ReadSimSettings gives section and key names.
std::string Lower(std::string text);
// `text` without the blanks, tabs and carriage returns around it.
std::string Trimmed(const std::string& text);
// A whole number (blanks around it allowed), or `fallback` when `text` is no number.
int ParseInt(const std::string& text, int fallback);
// The key's whole number, or `fallback` when the key is absent or no number.
int IntValue(const SimSettings& settings, const std::string& sectionKey, int fallback);

// Replaces the file with `text`. False when it cannot be written.
bool WriteSimSettings(const char* fileName, const std::string& text);

// The lock of a simulated library. Its devices share the settings file and the trace, so one lock
// serves them all.
std::mutex& SimLock();

// Runs `body` under SimLock; nothing that it throws reaches the host, which gets `failure`
// instead.
template <class Body>
auto Guarded(Body body, decltype(body()) failure) noexcept {
  try {
    const std::lock_guard<std::mutex> lock(SimLock());
    return body();
  } catch (...) {
    return failure;
  }
}

template <class Body>
void Guarded(Body body) noexcept {
  try {
    const std::lock_guard<std::mutex> lock(SimLock());
    body();
  } catch (...) {
  }
}

// A flag or a result as a trace writes it.
inline const char* Flag(bool value) { return value ? "1" : "0"; }

// Appends `line` and a line feed to the file in one write, so that lines of concurrent calls
// never mix.
void Trace(const char* fileName, const std::string& line);

std::u16string Utf16FromUtf8(const std::string& utf8);

}  // namespace vireo::sim
