#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/DateTime.h"

namespace vireo {

// The daily log. Each entry is appended as "yyyy-mm-dd hh:nn:ss <text>\r\n"; the file is
// opened and closed for every entry, so entries are on disk when WriteLog returns and no handle
// stays open. Thread-safe: concurrent entries are written whole, one after another.
// A new file is readable by its owner and group only. A symbolic link found in the file's place
// is never written through: it is deleted (what it points to stays as it was) and the log goes
// on in a new file whose first entry says so.
//
// Under a service manager every entry can also go to a stream (MirrorTo), where the journal reads
// it with its priority.
enum class LogLevel { kInfo, kError };

class TLogFile {
 public:
  using Clock = std::function<TDateTime()>;

  // Touches no file. `clock` gives the local time of the stamps and of the deletion of old logs.
  explicit TLogFile(std::filesystem::path fileName, Clock clock = Now);

  // `text` is GBK and written unchanged. Never fails towards the caller: an entry that cannot
  // be written whole (no permission, a read-only or full disk) is dropped whole, never left cut
  // short in the file, and the next call tries again.
  // `level` matters only to the mirror: kError for an entry saying that something the program was
  // asked to do failed (its start, a store operation, a card read), kInfo for the rest.
  void WriteLog(std::string_view text, LogLevel level = LogLevel::kInfo) noexcept;
  // An entry that may carry guests' data: `text` goes to the file, whose keeping the hotel
  // decides (LogGuestData, LogKeepDays), and `masked`, the same entry with guests' data left out,
  // to the mirror: the journal is read by whole groups of the system and kept by its own rules.
  void WriteLog(std::string_view text, std::string_view masked,
                LogLevel level = LogLevel::kInfo) noexcept;

  // From now on every entry also goes to `stream` (null: nowhere, the default), UTF-8, without the
  // stamp (the journal stamps it), each of its lines led by the syslog priority the journal reads:
  // "<3>" for kError, "<6>" for kInfo. Written whole under the log's lock, whether or not the
  // file could be written, so the journal keeps what a full disk loses. Set before other threads
  // log.
  void MirrorTo(std::FILE* stream) { mirror_ = stream; }

  // The mirror's form of one entry: `text` (GBK, lines ended by "\r\n" or "\n") as UTF-8 lines,
  // each led by the priority of `level` and ended by "\n".
  static std::string MirrorLines(std::string_view text, LogLevel level);

  // Keeps the daily logs of the folder for `days` days (0 or less: all, the default): deletes the
  // older ones now (see DeleteOldLogs) and again with the first entry of every later day, with
  // one entry saying how many went when any did.
  void KeepDays(std::int32_t days) noexcept;

  const std::filesystem::path& FileName() const { return fileName_; }

  // The log of the day `day` (today by default): `dir` followed by its local date "yyyymmdd"
  // and ".LOG".
  static std::filesystem::path DailyFileName(const std::filesystem::path& dir,
                                             TDateTime day = Now());

  // Deletes the daily logs of `dir` dated more than `keepDays` days before the date of `today`
  // (with 30, the log of 30 days ago stays and that of 31 days ago goes), never `current`. Only
  // regular files whose name is exactly a date "yyyymmdd" and ".LOG" count. Returns how many
  // were deleted; a file that cannot be deleted is left.
  static int DeleteOldLogs(const std::filesystem::path& dir, TDateTime today, std::int32_t keepDays,
                           const std::filesystem::path& current);

 private:
  // Under the lock: the entry of one text, stamped now.
  std::string Entry(std::string_view text, const std::string& stamp) const;
  // Under the lock: deletes the old logs when the day of `stamp` has not been seen yet; the
  // text saying so, or nothing.
  std::string PruneForDay(const std::string& stamp);
  // One entry's text for the file and for the mirror.
  struct Texts {
    std::string_view text;
    std::string_view mirrored;
    LogLevel level;
  };
  // Under the lock: appends `texts` as entries stamped `stamp`, with the link-removal notice first
  // when a link stood in the file's place; mirrors what it wrote.
  void Append(const std::vector<Texts>& texts, const std::string& stamp);

  const std::filesystem::path fileName_;
  const Clock clock_;
  std::mutex lock_;
  std::int32_t keepDays_ = 0;
  std::string prunedDay_;  // the "yyyy-mm-dd" of the last deletion
  std::FILE* mirror_ = nullptr;
};

}  // namespace vireo
