#pragma once

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "TempDir.h"
#include "settings/LogFile.h"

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

// What a log mirrors to its stream (the journal under a service manager), for as long as this
// lives; the log must not outlive it.
class MirrorCapture {
 public:
  MirrorCapture() : stream_(std::tmpfile()) {}
  ~MirrorCapture() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  MirrorCapture(const MirrorCapture&) = delete;
  MirrorCapture& operator=(const MirrorCapture&) = delete;

  std::FILE* Stream() const { return stream_; }
  // Everything mirrored so far (UTF-8, each line led by its priority).
  std::string Text() const {
    std::string text;
    if (stream_ == nullptr) return text;
    std::rewind(stream_);
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream_)) > 0;) {
      text.append(buffer, got);
    }
    return text;
  }

 private:
  std::FILE* stream_;
};

// A daily log of its own folder whose mirror is captured.
struct MirroredLog {
  explicit MirroredLog(const char* name) : log(dir / name) { log.MirrorTo(journal.Stream()); }
  const TempDir dir;
  const MirrorCapture journal;
  TLogFile log;
  std::string FileText() const { return ReadFileBytes(log.FileName()); }
};

}  // namespace vireo::test
