#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TempDir.h"

namespace vireo::test {

// The texts of the log's entries, each without its "yyyy-mm-dd hh:nn:ss " stamp and the CR LF
// that ends it. An entry may span lines; the next stamp at a line's start begins a new one.
inline std::vector<std::string> LogEntries(const std::filesystem::path& file) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(file)) return entries;
  const std::string text = ReadFileBytes(file);
  static const std::regex stamp(R"((^|\r\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  std::vector<std::size_t> starts;
  std::vector<std::size_t> ends;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), stamp);
       it != std::sregex_iterator(); ++it) {
    ends.push_back(static_cast<std::size_t>(it->position()));
    starts.push_back(static_cast<std::size_t>(it->position() + it->length()));
  }
  ends.push_back(text.size() >= 2 ? text.size() - 2 : 0);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    entries.push_back(text.substr(starts[i], ends[i + 1] - starts[i]));
  }
  return entries;
}

}  // namespace vireo::test
