#include "settings/IniFile.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::size_t kMaxValueLength = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Letter case is folded for ASCII characters only: the trail byte of a GBK character may lie in
// the ASCII letter range and must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// At most kMaxValueLength bytes, never ending in the first half of a double-byte character.
std::string_view LimitValue(std::string_view value) {
  if (value.size() <= kMaxValueLength) return value;
  std::size_t end = 0;
  while (end < kMaxValueLength) {
    const std::size_t width =
        IsGbkLeadByte(static_cast<unsigned char>(value[end])) && end + 1 < value.size() ? 2 : 1;
    if (end + width > kMaxValueLength) break;
    end += width;
  }
  return value.substr(0, end);
}

// One pair of matching quotation marks around the whole value goes, as in the Windows profile
// functions. A quote is never the trail byte of a double-byte character, so the last byte is
// safe to take for one.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\r\n", "\n", or empty for a last line without one
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back({content, {}});
      break;
    }
    const std::size_t textEnd = lf > 0 && content[lf - 1] == '\r' ? lf - 1 : lf;
    lines.push_back({content.substr(0, textEnd), content.substr(textEnd, lf + 1 - textEnd)});
    content.remove_prefix(lf + 1);
  }
  return lines;
}

// The trail byte of a double-byte character may be "]"; only a whole character ends the name.
std::size_t FindCloseBracket(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ']') return i;
    if (IsGbkLeadByte(static_cast<unsigned char>(text[i]))) ++i;
  }
  return std::string_view::npos;
}

std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  return TrimBlanks(line.substr(0, FindCloseBracket(line)));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  const std::size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{TrimBlanks(trimmed.substr(0, eq)), TrimBlanks(trimmed.substr(eq + 1))};
}

// Where a key stands in the file. Indexes are into the lines; the first section and the first
// key of a name count, as later duplicates are never seen by a reader.
struct Location {
  std::optional<std::size_t> header;
  std::optional<std::size_t> key;
  std::size_t lastKey = 0;  // the header when the section has no key line
};

Location Locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  Location at;
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i].text);
    if (name && SameName(*name, section)) break;
  }
  if (i == lines.size()) return at;
  at.header = i;
  at.lastKey = i;
  for (++i; i < lines.size() && !SectionName(lines[i].text); ++i) {
    const auto entry = ParseKeyLine(lines[i].text);
    if (!entry) continue;
    at.lastKey = i;
    if (!at.key && SameName(entry->key, key)) at.key = i;
  }
  return at;
}

// A link in the file's place is not followed: it reads as a file that cannot be read.
bool LoadContent(const std::filesystem::path& fileName, std::string& content, bool& missing) {
  const ReadResult result = ReadFileNoFollow(fileName, content);
  missing = result == ReadResult::kMissing;
  return result == ReadResult::kRead;
}

}  // namespace

IniFile::IniFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  std::string content;
  bool missing = false;
  if (!LoadContent(fileName_, content, missing)) return std::nullopt;
  const std::vector<Line> lines = SplitLines(content);
  const Location at = Locate(lines, section, key);
  if (!at.key) return std::nullopt;
  // The limit applies to the value without its quotes.
  return std::string(LimitValue(Unquote(ParseKeyLine(lines[*at.key].text)->value)));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& fallback) const {
  return Read(section, key).value_or(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
  const auto text = Read(section, key);
  std::int32_t value = 0;
  return text && TryStrToInt(*text, value) ? value : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const auto fail = [this] {
    throw IniWriteError("Unable to write to " + GbkFromSystem(fileName_.string()));
  };
  std::string content;
  // A file that exists but cannot be read (a link in its place included) must not be replaced
  // by the one key.
  bool missing = false;
  if (!LoadContent(fileName_, content, missing) && !missing) fail();

  const std::vector<Line> lines = SplitLines(content);
  const Location at = Locate(lines, section, key);
  std::string keyLine;
  keyLine.append(key).append("=").append(value);

  std::string result;
  result.reserve(content.size() + keyLine.size() + section.size() + 8);
  if (!at.header) {
    result = content;
    if (!result.empty() && result.back() != '\n') result += "\r\n";
    result.append("[").append(section).append("]\r\n").append(keyLine).append("\r\n");
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (at.key && i == *at.key) {
        result.append(keyLine).append(lines[i].end);
        continue;
      }
      result.append(lines[i].text).append(lines[i].end);
      if (!at.key && i == at.lastKey) {
        if (lines[i].end.empty()) result += "\r\n";
        result.append(keyLine).append("\r\n");
      }
    }
  }

  if (!ReplaceFileContent(fileName_, result)) fail();
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, IntToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace vireo
