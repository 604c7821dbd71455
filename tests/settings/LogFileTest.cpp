#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LocalClock.h"
#include "TempDir.h"
#include "settings/LogFile.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr std::size_t kStampSize = 20;  // "yyyy-mm-dd hh:nn:ss "

// The entry lines of a log: every one must start with a stamp.
std::vector<std::string> EntryTexts(const std::string& content) {
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> texts;
  std::size_t start = 0;
  for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = content.substr(start, end - start);
    if (!std::regex_search(line, stamp)) {
      ADD_FAILURE() << "no stamp: " << line.substr(0, 80);
      continue;
    }
    texts.push_back(line.substr(kStampSize));
  }
  EXPECT_EQ(start, content.size()) << "the last entry has no line end";
  return texts;
}

TEST(LogFile, AppendsStampedEntries) {
  test::TempDir dir;
  const auto path = dir / "20151015.LOG";
  TLogFile log(path);
  EXPECT_FALSE(std::filesystem::exists(path)) << "creating the writer touches no file";

  const TDateTime before = test::WallClockNow();
  log.WriteLog(Gbk("完成一次操作"));
  log.WriteLog("");
  log.WriteLog(Gbk("收到消息: ") + "\r\n<Request type=\"x\"/>");
  const TDateTime after = test::WallClockNow();

  const std::string content = ReadFileBytes(path);
  const std::string first = content.substr(0, kStampSize);
  ASSERT_TRUE(std::regex_match(first, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )")))
      << first;
  // The wall clock of the zone, to the second.
  const TDateTime stamp = StrToDateTime(first.substr(0, kStampSize - 1));
  EXPECT_GE(stamp, before - 1.0 / 86400) << first << "before " << FormatTimestamp(before);
  EXPECT_LE(stamp, after) << first << "after " << FormatTimestamp(after);

  const std::string rest = content.substr(kStampSize);
  const std::string second = Gbk("完成一次操作") + "\r\n";
  ASSERT_EQ(rest.substr(0, second.size()), second);
  const std::string tail = rest.substr(second.size());
  ASSERT_EQ(tail.size(), 2 * kStampSize + 2 + Gbk("收到消息: ").size() + 2 + 19 + 2) << tail;
  EXPECT_EQ(tail.substr(kStampSize, 2), "\r\n") << "an empty text leaves the stamp's blank";
  EXPECT_EQ(tail.substr(kStampSize + 2 + kStampSize),
            Gbk("收到消息: ") + "\r\n<Request type=\"x\"/>\r\n");
}

TEST(LogFile, KeepsWhatTheFileHeld) {
  test::TempDir dir;
  const auto path = dir / "x.LOG";
  WriteFileBytes(path, "earlier line\r\n");
  TLogFile(path).WriteLog("later");
  const std::string content = ReadFileBytes(path);
  ASSERT_EQ(content.substr(0, 14), "earlier line\r\n");
  EXPECT_EQ(EntryTexts(content.substr(14)), std::vector<std::string>{"later"});
}

TEST(LogFile, ConcurrentEntriesStayWholeAndComplete) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  test::TempDir dir;
  TLogFile log(dir / "x.LOG");
  // Long texts of different lengths, so that a torn or interleaved entry shows.
  const auto text = [](int thread, int n) {
    return "T" + std::to_string(thread) + "-" + std::to_string(n) + "-" +
           std::string(static_cast<std::size_t>(100 + (thread * 997 + n * 31) % 9000),
                       static_cast<char>('a' + thread));
  };
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, &text, t] {
        for (int n = 0; n < kEntries; ++n) log.WriteLog(text(t, n));
      });
    }
  }

  const std::vector<std::string> texts = EntryTexts(ReadFileBytes(dir / "x.LOG"));
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEntries));
  std::vector<int> next(kThreads, 0);
  for (const std::string& entry : texts) {
    const int t = entry.size() > 1 ? entry[1] - '0' : -1;
    ASSERT_TRUE(t >= 0 && t < kThreads) << entry.substr(0, 40);
    // Each thread's entries appear whole and in the order it wrote them.
    ASSERT_EQ(entry, text(t, next[t])) << entry.substr(0, 40);
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kEntries));
}

TEST(LogFile, UnwritableEntriesAreDroppedQuietly) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "folder.LOG");
  WriteFileBytes(dir / "file", "x");
  for (const auto& path : {dir / "folder.LOG", dir / "file" / "x.LOG", dir / "later" / "x.LOG"}) {
    TLogFile(path).WriteLog("lost");  // noexcept: an escaping error would end the test program
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.LOG"));
  EXPECT_EQ(ReadFileBytes(dir / "file"), "x");

  // The next entry tries again.
  TLogFile log(dir / "later" / "x.LOG");
  log.WriteLog("lost");
  std::filesystem::create_directory(dir / "later");
  log.WriteLog("kept");
  EXPECT_EQ(EntryTexts(ReadFileBytes(dir / "later" / "x.LOG")), std::vector<std::string>{"kept"});
}

TEST(LogFile, ReadOnlyLogLosesEntries) {
  test::TempDir dir;
  const auto path = dir / "x.LOG";
  TLogFile log(path);
  log.WriteLog("first");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  {
    const test::UnprivilegedScope user(dir.Path());
    log.WriteLog("lost");
  }
  EXPECT_EQ(EntryTexts(ReadFileBytes(path)), std::vector<std::string>{"first"});
}

// The disk fills up inside an entry: the part that went in is taken out again, so the file ends
// with the last whole entry, and the next entry that fits is written after it.
TEST(LogFile, AnEntryMeetingAFullDiskIsDroppedWhole) {
  test::TempDir dir;
  const auto path = dir / "x.LOG";
  TLogFile log(path);
  log.WriteLog("first");
  const std::size_t room = ReadFileBytes(path).size() + 2000;
  const int code = test::RunWithFileSizeLimit(room, [&log] {
    log.WriteLog(std::string(5000, 'x'));
    log.WriteLog("after");
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(EntryTexts(ReadFileBytes(path)), (std::vector<std::string>{"first", "after"}));
}

TEST(LogFile, DailyNameIsTheDateInTheFolder) {
  test::TempDir dir;
  const std::string day = FormatCompactDate(test::WallClockNow());
  const auto path = TLogFile::DailyFileName(dir.Path());
  EXPECT_EQ(path.parent_path(), dir.Path());
  const std::string name = path.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}\.LOG)"))) << name;
  // Midnight may pass between the two readings of the clock.
  EXPECT_TRUE(name == day + ".LOG" || name == FormatCompactDate(test::WallClockNow()) + ".LOG")
      << name;
}

}  // namespace
}  // namespace vireo
