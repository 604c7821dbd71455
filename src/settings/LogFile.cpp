#include "settings/LogFile.h"

#include <cmath>
#include <system_error>
#include <utility>

#include "platform/Platform.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::size_t kDayLength = 10;  // "yyyy-mm-dd" at the start of a stamp

// The day a daily log's name stands for, or none when the name is not exactly "yyyymmdd.LOG"
// with a date that exists.
bool DayOfLogName(const std::string& name, TDateTime& day) {
  if (name.size() != 12 || name.compare(8, 4, ".LOG") != 0) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  DateTimeParts parts;
  parts.year = std::stoi(name.substr(0, 4));
  parts.month = std::stoi(name.substr(4, 2));
  parts.day = std::stoi(name.substr(6, 2));
  TDateTime value = 0;
  try {
    value = EncodeDateTime(parts);
  } catch (const ConvertError&) {
    return false;
  }
  day = value;
  return true;
}

std::string SystemToGbk(const std::filesystem::path& path) { return GbkFromSystem(path.string()); }

// A symbolic link in the log's place is taken away, never written through; the text saying so,
// or nothing when the log's name holds no link.
std::string RemovePlantedLink(const std::filesystem::path& fileName) {
  std::error_code error;
  if (!std::filesystem::is_symlink(fileName, error)) return {};
  const std::filesystem::path target = std::filesystem::read_symlink(fileName, error);
  if (!std::filesystem::remove(fileName, error)) return {};
  return Gbk("日志文件 ") + SystemToGbk(fileName) + Gbk(" 原是指向 ") + SystemToGbk(target) +
         Gbk(" 的符号链接：没有通过它写入，已删除该链接，日志从此写在新建的文件中");
}

}  // namespace

TLogFile::TLogFile(std::filesystem::path fileName, Clock clock)
    : fileName_(std::move(fileName)), clock_(std::move(clock)) {}

std::string TLogFile::Entry(std::string_view text, const std::string& stamp) const {
  std::string entry = stamp;
  entry.reserve(entry.size() + 1 + text.size() + 2);
  entry.append(" ").append(text).append("\r\n");
  return entry;
}

void TLogFile::WriteLog(std::string_view text, LogLevel level) noexcept {
  WriteLog(text, text, level);
}

void TLogFile::WriteLog(std::string_view text, std::string_view masked, LogLevel level) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(lock_);
    const std::string stamp = FormatTimestamp(clock_());
    // Deleting old logs rides on the first entry of a day: a program that logs nothing on a day
    // has nothing to add to the folder either.
    const std::string pruned = PruneForDay(stamp);
    std::vector<Texts> texts;
    if (!pruned.empty()) texts.push_back({pruned, pruned, LogLevel::kInfo});
    texts.push_back({text, masked, level});
    Append(texts, stamp);
  } catch (...) {
    // The log never fails its caller; the entry is lost and the next one tries again.
  }
}

void TLogFile::KeepDays(std::int32_t days) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(lock_);
    keepDays_ = days;
    prunedDay_.clear();
    const std::string stamp = FormatTimestamp(clock_());
    const std::string pruned = PruneForDay(stamp);
    if (!pruned.empty()) Append({{pruned, pruned, LogLevel::kInfo}}, stamp);
  } catch (...) {
    // Old logs stay until the next day's try.
  }
}

void TLogFile::Append(const std::vector<Texts>& texts, const std::string& stamp) {
  std::string entries;
  for (const Texts& entry : texts) entries += Entry(entry.text, stamp);
  // One write, taken back whole when the disk fills up inside it: the file holds whole
  // entries only, and the next entry starts on a line of its own.
  std::string removed;
  if (!AppendToFile(fileName_, entries)) {
    removed = RemovePlantedLink(fileName_);
    if (!removed.empty()) AppendToFile(fileName_, Entry(removed, stamp) + entries);
  }
  if (mirror_ == nullptr) return;
  std::string lines;
  if (!removed.empty()) lines += MirrorLines(removed, LogLevel::kError);
  for (const Texts& entry : texts) lines += MirrorLines(entry.mirrored, entry.level);
  std::fwrite(lines.data(), 1, lines.size(), mirror_);
  std::fflush(mirror_);
}

std::string TLogFile::MirrorLines(std::string_view text, LogLevel level) {
  // The journal takes one record per line and reads the priority at the start of each.
  const char* const priority = level == LogLevel::kError ? "<3>" : "<6>";
  const std::string utf8 = Utf8FromGbk(text);
  std::string lines;
  std::size_t start = 0;
  while (start <= utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::size_t cut = end;
    if (cut > start && utf8[cut - 1] == '\r') --cut;
    lines.append(priority).append(utf8, start, cut - start).append("\n");
    if (end == utf8.size()) break;
    start = end + 1;
  }
  return lines;
}

std::string TLogFile::PruneForDay(const std::string& stamp) {
  if (keepDays_ <= 0 || stamp.compare(0, kDayLength, prunedDay_) == 0) return {};
  prunedDay_ = stamp.substr(0, kDayLength);
  const int deleted =
      DeleteOldLogs(fileName_.parent_path(), StrToDateTime(prunedDay_), keepDays_, fileName_);
  if (deleted == 0) return {};
  return Gbk("已删除 ") + IntToStr(std::int64_t{deleted}) + Gbk(" 个超过 ") +
         IntToStr(std::int64_t{keepDays_}) + Gbk(" 天的日志文件（LogKeepDays）");
}

int TLogFile::DeleteOldLogs(const std::filesystem::path& dir, TDateTime today,
                            std::int32_t keepDays, const std::filesystem::path& current) {
  if (keepDays <= 0) return 0;
  const double todayDay = std::floor(today);
  int deleted = 0;
  std::error_code error;
  const std::filesystem::path folder = dir.empty() ? "." : dir;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    TDateTime day = 0;
    if (!DayOfLogName(it->path().filename().string(), day)) continue;
    std::error_code fileError;
    if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
    if (todayDay - std::floor(day) <= keepDays) continue;
    if (it->path().filename() == current.filename()) continue;  // the one being written
    if (std::filesystem::remove(it->path(), fileError)) ++deleted;
  }
  return deleted;
}

std::filesystem::path TLogFile::DailyFileName(const std::filesystem::path& dir, TDateTime day) {
  return dir / (FormatCompactDate(day) + ".LOG");
}

}  // namespace vireo
