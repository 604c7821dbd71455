// The settings file's reader and writer: read the keys a file holds, write one key, read them
// again. The written key reads back as written, every other key keeps its value, and no line
// but the key's own changes.
//
// Input: the section, the key and the value to write, each ended by a zero byte, then the
// file's content (any bytes). A name or value that breaks the writer's contract (a line break,
// blanks around a name, a "=" in a key...) writes nothing; the file is still read.

#include "settings/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "TempDir.h"

namespace vireo::fuzz {
namespace {

constexpr std::size_t kMaxValueLength = 2047;
constexpr std::size_t kMaxNames = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLead(char c) { return static_cast<unsigned char>(c) >= 0x81 && c != '\xFF'; }
bool IsTrail(char c) { return static_cast<unsigned char>(c) >= 0x40 && c != '\x7F' && c != '\xFF'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A name as the writer takes it: one line, no blanks around it, every double-byte character
// whole. `stop` may appear only as the trail byte of a double-byte character.
bool IsName(std::string_view name, char stop) {
  if (name != TrimBlanks(name)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsLead(name[i])) {
      if (++i == name.size() || !IsTrail(name[i])) return false;
    } else if (static_cast<unsigned char>(name[i]) < 0x20 || name[i] == stop) {
      return false;
    }
  }
  return true;
}

bool IsKey(std::string_view key) {
  return IsName(key, '=') && (key.empty() || (key.front() != ';' && key.front() != '['));
}

bool IsValue(std::string_view value) { return value.find_first_of("\r\n") == value.npos; }

// A value that reads back as it was written: no blanks to trim, no quotes to drop, not cut.
bool ReadsBackAsIs(std::string_view value) {
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return value == TrimBlanks(value) && !quoted && value.size() <= kMaxValueLength;
}

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// The section and key names a file seems to hold, loosely: a few more or fewer than the reader
// sees does no harm, as each is only read.
std::vector<std::pair<std::string, std::string>> Names(std::string_view content) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  while (!content.empty() && names.size() < kMaxNames) {
    const std::size_t lf = content.find('\n');
    std::string_view line = TrimBlanks(content.substr(0, lf));
    content.remove_prefix(lf == content.npos ? content.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line = TrimBlanks(line.substr(0, line.size() - 1));
    if (!line.empty() && line.front() == '[') {
      section = TrimBlanks(line.substr(1, line.find(']') - 1));
    } else if (const std::size_t eq = line.find('='); eq != line.npos) {
      names.emplace_back(section, TrimBlanks(line.substr(0, eq)));
    }
  }
  return names;
}

void CheckIniFile(Input& input) {
  const std::string section(input.TakeRequest());
  const std::string key(input.TakeRequest());
  const std::string value(input.TakeRequest());
  const std::string_view content = input.Rest();
  const std::filesystem::path path = ScratchFolder() / "Option.ini";
  test::WriteFileBytes(path, content);

  IniFile file(path);
  std::vector<std::pair<std::string, std::string>> names = Names(content);
  names.emplace_back(section, key);
  std::vector<std::optional<std::string>> before;
  for (const auto& [s, k] : names) {
    before.push_back(file.Read(s, k));
    if (before.back()) Require(before.back()->size() <= kMaxValueLength, "a value is cut at 2047");
  }
  if (!IsName(section, ']') || !IsKey(key) || !IsValue(value)) return;

  try {
    file.WriteString(section, key, value);
  } catch (const IniWriteError&) {
    Require(false, "a file in a writable folder can be written");
  }
  const std::optional<std::string> written = file.Read(section, key);
  Require(written.has_value(), "the written key is there");
  if (ReadsBackAsIs(value)) Require(*written == value, "the written key reads back as written");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [s, k] = names[i];
    if (SameFolded(s, section) && SameFolded(k, key)) continue;
    Require(file.Read(s, k) == before[i], "every other key keeps its value");
  }

  // Whatever the two contents share at both ends, what the write took away lies within one line.
  const std::string after = test::ReadFileBytes(path);
  std::size_t prefix = 0;
  while (prefix < content.size() && prefix < after.size() && content[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < content.size() - prefix && suffix < after.size() - prefix &&
         content[content.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::string_view removed = content.substr(prefix, content.size() - prefix - suffix);
  Require(removed.find('\n') == removed.npos, "no line but the key's own changes");
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  vireo::fuzz::CheckIniFile(input);
  return 0;
}
