#include "settings/LogFile.h"

#include <fstream>
#include <string>
#include <utility>

#include "text/DateTime.h"

namespace vireo {

TLogFile::TLogFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

void TLogFile::WriteLog(std::string_view text) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(lock_);
    std::ofstream out(fileName_, std::ios::binary | std::ios::app);
    if (!out) return;
    std::string entry = FormatTimestamp(Now());
    entry.reserve(entry.size() + 1 + text.size() + 2);
    entry.append(" ").append(text).append("\r\n");
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
  } catch (...) {
    // The log never fails its caller; the entry is lost and the next one tries again.
  }
}

std::filesystem::path TLogFile::DailyFileName(const std::filesystem::path& dir) {
  return dir / (FormatCompactDate(Now()) + ".LOG");
}

}  // namespace vireo
