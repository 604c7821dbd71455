#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LocalClock.h"
#include "LogEntries.h"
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

// Under a service manager the journal reads stderr: every entry goes there too, one record per
// line with its priority, in UTF-8, also when the file cannot take it.
TEST(LogFile, EntriesAreMirroredWithTheirPriority) {
  static const struct {
    const char* name;
    std::string text;
    LogLevel level;
    std::string lines;
  } cases[] = {
      {"info", Gbk("监听端口 8886"), LogLevel::kInfo, "<6>监听端口 8886\n"},
      {"error", Gbk("端口被占用"), LogLevel::kError, "<3>端口被占用\n"},
      {"each line led", Gbk("收到消息: ") + "\r\n<Request/>", LogLevel::kInfo,
       "<6>收到消息: \n<6><Request/>\n"},
      {"bare line ends", "a\nb", LogLevel::kError, "<3>a\n<3>b\n"},
      {"empty", "", LogLevel::kInfo, "<6>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TLogFile::MirrorLines(c.text, c.level), c.lines) << c.name;
  }

  test::TempDir dir;
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  TLogFile log(dir / "missing" / "x.LOG");
  log.WriteLog("before");  // no mirror yet
  log.MirrorTo(stream);
  log.WriteLog("lost from the file", LogLevel::kError);
  std::filesystem::create_directory(dir / "missing");
  log.WriteLog("kept");
  std::rewind(stream);
  std::string mirrored(256, '\0');
  mirrored.resize(std::fread(mirrored.data(), 1, mirrored.size(), stream));
  std::fclose(stream);
  EXPECT_EQ(mirrored, "<3>lost from the file\n<6>kept\n");
  EXPECT_EQ(EntryTexts(ReadFileBytes(dir / "missing" / "x.LOG")), std::vector<std::string>{"kept"});
}

// An entry that may hold guests' data goes whole to the file and masked to the journal.
TEST(LogFile, MaskedTextOfAnEntryGoesOnlyToTheMirror) {
  test::MirroredLog mirrored("x.LOG");
  mirrored.log.WriteLog(Gbk("返回结果: <Name>李晓明</Name>"), Gbk("返回结果: <Name>***</Name>"),
                        LogLevel::kError);
  EXPECT_EQ(mirrored.journal.Text(), "<3>返回结果: <Name>***</Name>\n");
  EXPECT_EQ(EntryTexts(mirrored.FileText()),
            std::vector<std::string>{Gbk("返回结果: <Name>李晓明</Name>")});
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
  for (const auto& [day, name] :
       {std::pair{EncodeDateTime({2026, 12, 31, 23, 59, 59, 999}), "20261231.LOG"},
        std::pair{EncodeDateTime({2027, 1, 1, 0, 0, 0, 0}), "20270101.LOG"},
        std::pair{EncodeDateTime({2008, 2, 29, 12, 0, 0, 0}), "20080229.LOG"}}) {
    EXPECT_EQ(TLogFile::DailyFileName(dir.Path(), day), dir.Path() / name);
  }
  const std::string day = FormatCompactDate(test::WallClockNow());
  const auto path = TLogFile::DailyFileName(dir.Path());
  EXPECT_EQ(path.parent_path(), dir.Path());
  const std::string name = path.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}\.LOG)"))) << name;
  // Midnight may pass between the two readings of the clock.
  EXPECT_TRUE(name == day + ".LOG" || name == FormatCompactDate(test::WallClockNow()) + ".LOG")
      << name;
}

// The log holds guests' data: a new one is the owner's and the group's, whatever the process's
// mask; one that was there keeps its mode.
TEST(LogFile, NewLogIsNotReadableByOthers) {
  const test::UmaskScope usual(022);
  test::TempDir dir;
  TLogFile(dir / "20151015.LOG").WriteLog("new");
  EXPECT_EQ(test::FileMode(dir / "20151015.LOG"), 0640U);

  WriteFileBytes(dir / "20151016.LOG", "");
  std::filesystem::permissions(dir / "20151016.LOG", std::filesystem::perms(0644));
  TLogFile(dir / "20151016.LOG").WriteLog("old");
  EXPECT_EQ(test::FileMode(dir / "20151016.LOG"), 0644U);
}

// A link planted under the log's name is never written through: what it points to stays as it
// was, and the log goes on in a file of its own whose first entry names the link.
TEST(LogFile, ALinkInTheLogsPlaceIsNotWrittenThrough) {
  test::TempDir dir;
  const auto target = dir / "elsewhere.txt";
  WriteFileBytes(target, "keep");
  const auto path = dir / "20151015.LOG";
  std::filesystem::create_symlink(target, path);

  TLogFile log(path);
  log.WriteLog("first");
  log.WriteLog("second");
  EXPECT_EQ(ReadFileBytes(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(EntryTexts(ReadFileBytes(path)),
            (std::vector<std::string>{
                Gbk("日志文件 " + path.string() + " 原是指向 " + target.string() +
                    " 的符号链接：没有通过它写入，已删除该链接，日志从此写在新建的文件中"),
                "first", "second"}));
}

TEST(LogFile, OldLogsGoByTheDateInTheirNames) {
  const TDateTime today = EncodeDateTime({2026, 12, 16, 9, 30, 0, 0});
  static const struct {
    const char* name;
    bool kept;
  } cases[] = {
      {"20261116.LOG", true},   // 30 days before
      {"20261115.LOG", false},  // 31 days before
      {"20251216.LOG", false},  // a year before
      {"20261216.LOG", true},   // today
      {"20261217.LOG", true},   // a clock set back: a day ahead
      {"20201001.LOG", true},   // the file being written, however old
      {"20201001.log", true},   // not the program's own name
      {"2020100.LOG", true},      {"202010011.LOG", true}, {"x20201001.LOG", true},
      {"20201001.LOG.bak", true}, {"20201301.LOG", true},  // no such date
      {"20200230.LOG", true},     {"2020-10-1.LOG", true},
  };
  test::TempDir dir;
  for (const auto& c : cases) WriteFileBytes(dir / c.name, "x");
  // A folder and a link under a log's name are no daily logs; the link's target stays.
  std::filesystem::create_directory(dir / "20201002.LOG");
  WriteFileBytes(dir / "target", "x");
  std::filesystem::create_symlink(dir / "target", dir / "20201003.LOG");

  EXPECT_EQ(TLogFile::DeleteOldLogs(dir.Path(), today, 0, dir / "20201001.LOG"), 0);
  EXPECT_EQ(TLogFile::DeleteOldLogs(dir.Path(), today, -5, dir / "20201001.LOG"), 0);
  for (const auto& c : cases) EXPECT_TRUE(std::filesystem::exists(dir / c.name)) << c.name;

  EXPECT_EQ(TLogFile::DeleteOldLogs(dir.Path(), today, 30, dir / "20201001.LOG"), 2);
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir / c.name), c.kept) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "20201002.LOG"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "20201003.LOG"));
  EXPECT_TRUE(std::filesystem::exists(dir / "target"));
}

// Old logs go when the keeping is set (at start) and again with the first entry of each later
// day, once a day, with an entry saying how many went.
TEST(LogFile, OldLogsGoAtStartAndOnceADay) {
  test::TempDir dir;
  TDateTime now = EncodeDateTime({2026, 12, 16, 23, 59, 0, 0});
  const auto path = dir / "20261210.LOG";
  TLogFile log(path, [&now] { return now; });
  for (const char* name : {"20261212.LOG", "20261213.LOG", "20261214.LOG"}) {
    WriteFileBytes(dir / name, "x");
  }
  const auto exists = [&](const char* name) { return std::filesystem::exists(dir / name); };

  log.KeepDays(2);
  EXPECT_FALSE(exists("20261212.LOG"));
  EXPECT_FALSE(exists("20261213.LOG"));
  EXPECT_TRUE(exists("20261214.LOG"));
  EXPECT_EQ(EntryTexts(ReadFileBytes(path)),
            std::vector<std::string>{Gbk("已删除 2 个超过 2 天的日志文件（LogKeepDays）")});

  // The same day again: nothing more is looked at.
  WriteFileBytes(dir / "20261201.LOG", "x");
  log.WriteLog("same day");
  EXPECT_TRUE(exists("20261201.LOG"));

  now = EncodeDateTime({2026, 12, 17, 0, 0, 1, 0});
  log.WriteLog("next day");
  EXPECT_FALSE(exists("20261201.LOG"));
  EXPECT_FALSE(exists("20261214.LOG"));
  EXPECT_TRUE(exists("20261210.LOG")) << "the file being written stays";
  const std::vector<std::string> texts = EntryTexts(ReadFileBytes(path));
  ASSERT_EQ(texts.size(), 4U);
  EXPECT_EQ(texts[1], "same day");
  EXPECT_EQ(texts[2], Gbk("已删除 2 个超过 2 天的日志文件（LogKeepDays）"));
  EXPECT_EQ(texts[3], "next day");
  EXPECT_EQ(ReadFileBytes(path).substr(0, 10), "2026-12-16") << "the clock stamps the entries";
}

}  // namespace
}  // namespace vireo
