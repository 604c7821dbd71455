/*
 * Holds the file, trace and text helpers on which the simulated devices rest. ReadSimSettings
 * flattens a settings file into one map, and Value, IntValue and ParseInt take typed values out of
 * it. The file functions take no lock themselves; the plug-in's operations reach them through
 * Guarded, which holds SimLock.
 */
#include "SimSupport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>

namespace vireo::sim {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

SimSettings ReadSimSettings(const char* fileName) {
  SimSettings settings;
  std::ifstream in(fileName, std::ios::binary);
  std::string line;
  std::string section;
  bool first = true;
  while (std::getline(in, line)) {
    // Some editors put a UTF-8 byte order mark at the start; left in place, it would keep a
    // "[Encoder]" on the first line from being seen as a section.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    // The file is read as binary, so a CRLF line still ends in a carriage return, which must not
    // become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
    if (trimmed.front() == '[' && trimmed.back() == ']') {
      section = Lower(Trimmed(trimmed.substr(1, trimmed.size() - 2)));
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The line is cut at its first "=" and only the key is trimmed: under [Encoder], "CardNo =
    // 12=3" stores " 12=3" as "encoder/cardno". A repeated key keeps its last value.
    settings[section + "/" + Lower(Trimmed(line.substr(0, equals)))] = line.substr(equals + 1);
  }
  return settings;
}

std::optional<std::string> Value(const SimSettings& settings, const std::string& sectionKey) {
  const auto found = settings.find(sectionKey);
  if (found == settings.end()) return std::nullopt;
  return found->second;
}

int IntValue(const SimSettings& settings, const std::string& sectionKey, int fallback) {
  const auto text = Value(settings, sectionKey);
  return text ? ParseInt(*text, fallback) : fallback;
}

int ParseInt(const std::string& text, int fallback) {
  const std::string number = Trimmed(text);
  int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must fill the whole text and fit an int, so "12x", an empty text and "99999999999"
  // all give the fallback.
  return error == std::errc() && end == number.data() + number.size() ? value : fallback;
}

bool WriteSimSettings(const char* fileName, const std::string& text) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the state is tested, so that a failure to flush the last bytes also counts.
  out.close();
  return static_cast<bool>(out);
}

std::mutex& SimLock() {
  static std::mutex lock;
  return lock;
}

void Trace(const char* fileName, const std::string& line) {
  std::FILE* file = std::fopen(fileName, "ab");
  // A trace that cannot be opened is skipped and does not fail the operation.
  if (file == nullptr) return;
  // Unbuffered: the whole line goes to the file in one write of the append-mode file.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const std::string text = line + '\n';
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

std::u16string Utf16FromUtf8(const std::string& utf8) {
  std::u16string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int trail = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // A stray trail byte, or a sequence cut off by the end of the text, costs one U+FFFD, and
    // decoding resumes at the next byte.
    if (trail < 0 || utf8.size() - i <= static_cast<std::size_t>(trail)) {
      text.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // The mask keeps the lead's payload bits. For E5 8D A1 it leaves 5, and the trail bytes add
    // 0x0D and 0x21, which gives U+5361.
    char32_t code = trail == 0 ? lead : lead & (0x3F >> trail);
    for (int k = 1; k <= trail; ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    i += static_cast<std::size_t>(trail) + 1;
    if (code >= 0x10000) {
      // Beyond the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, which splits
      // into D83D and DE00.
      code -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(code));
    }
  }
  return text;
}

}  // namespace vireo::sim
