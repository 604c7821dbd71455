#include "settings/LogFile.h"

#include <string>
#include <utility>

#include "platform/Platform.h"
#include "text/DateTime.h"

namespace vireo {

TLogFile::TLogFile(std::filesystem::path fileName) : fileName_(std::move(fileName)) {}

void TLogFile::WriteLog(std::string_view text) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(lock_);
    std::string entry = FormatTimestamp(Now());
    entry.reserve(entry.size() + 1 + text.size() + 2);
    entry.append(" ").append(text).append("\r\n");
    // One write, taken back whole when the disk fills up inside it: the file holds whole
    // entries only, and the next entry starts on a line of its own.
    AppendToFile(fileName_, entry);
  } catch (...) {
    // The log never fails its caller; the entry is lost and the next one tries again.
  }
}

std::filesystem::path TLogFile::DailyFileName(const std::filesystem::path& dir) {
  return dir / (FormatCompactDate(Now()) + ".LOG");
}

}  // namespace vireo
