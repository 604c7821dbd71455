#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

namespace vireo {

// The daily log. Each entry is appended as "yyyy-mm-dd hh:nn:ss <text>\r\n"; the file is
// opened and closed for every entry, so entries are on disk when WriteLog returns and no handle
// stays open. Thread-safe: concurrent entries are written whole, one after another.
class TLogFile {
 public:
  explicit TLogFile(std::filesystem::path fileName);  // touches no file

  // `text` is GBK and written unchanged. Never fails towards the caller: an entry that cannot
  // be written whole (no permission, a read-only or full disk) is dropped whole, never left cut
  // short in the file, and the next call tries again.
  void WriteLog(std::string_view text) noexcept;

  const std::filesystem::path& FileName() const { return fileName_; }

  // The log of the day: `dir` followed by the local date "yyyymmdd" and ".LOG".
  static std::filesystem::path DailyFileName(const std::filesystem::path& dir);

 private:
  const std::filesystem::path fileName_;
  std::mutex lock_;
};

}  // namespace vireo
