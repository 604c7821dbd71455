// The installed door-lock program with the simulated encoder and a real Client.db, driven over
// loopback TCP as a front desk drives it; what reached the encoder is read from its trace, what
// was kept from the database.

#include <signal.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "BlackBoxSupport.h"
#include "DoorlockRequests.h"
#include "LocalClock.h"
#include "SqliteRows.h"
#include "TcpClient.h"
#include "text/DateTime.h"

namespace vireo::test {
namespace {

namespace fs = std::filesystem;

const char kProgram[] = "DoorlockInterface";

// The fields of a trace line ("IssueCard|...|0 -> 1|1000").
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (std::size_t end; (end = line.find('|', begin)) != std::string::npos; begin = end + 1)
    fields.push_back(line.substr(begin, end - begin));
  fields.push_back(line.substr(begin));
  return fields;
}

class DoorlockBlackBoxTest : public ::testing::Test {
 protected:
  // Starts the program with `options` in [DoorlockOption] and `encoder` in the simulator's
  // [Encoder]; waits until it answers.
  void Start(const std::string& options, const std::string& encoder = "") {
    port_ = FreePort();
    installation_.WriteFile("Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port_) +
                                              "\r\n[DoorlockOption]\r\n" + options);
    SetEncoder(encoder);
    program_ = std::make_unique<Program>(installation_, kProgram);
    ASSERT_TRUE(WaitFor(*program_, [&] { return Answers(port_); }));
  }
  void SetEncoder(const std::string& encoder) const {
    installation_.WriteWorkFile("DoorlockSim.ini", "[Encoder]\n" + encoder);
  }
  void TearDown() override {
    if (program_) {
      EXPECT_TRUE(EndedNormally(program_->End(SIGTERM)));
    }
  }

  std::string Send(const std::string& request) const { return Exchange(port_, request); }
  std::vector<std::string> Trace() const {
    return FileLines(installation_.Work() / "DoorlockSim.trace");
  }
  std::vector<std::string> LogTexts() const { return installation_.LogEntryTexts(); }

  Rows Query(const char* sql) const {
    return SqliteRows(installation_.Folder() / "Client.db", sql);
  }

  TempDir root_;
  const Installation installation_{root_, "app"};
  std::uint16_t port_ = 0;
  std::unique_ptr<Program> program_;
};

TEST_F(DoorlockBlackBoxTest, TypeIsTrimmedAndALowerCaseTypeGetsNoReply) {
  Start("");
  EXPECT_EQ(Send(IssueRequest({.type = " \tIssueCard "})), Reply("200", "发卡成功", "0"));
  const std::size_t before = LogTexts().size();
  EXPECT_EQ(Send(IssueRequest({.type = "issuecard"})), "");
  const std::vector<std::string> log = LogTexts();
  ASSERT_EQ(log.size(), before + 3);
  EXPECT_EQ(log[before].rfind("收到消息: \r\n<DoorRequest type=\"issuecard\">", 0), 0u);
  EXPECT_EQ(log[before + 1], "执行操作->");
  EXPECT_EQ(log[before + 2], "完成一次操作");
  EXPECT_EQ(Trace().size(), 1u);
}

TEST_F(DoorlockBlackBoxTest, WithoutAPlugInEveryOperationFailsAndTheLogSaysWhy) {
  fs::remove(installation_.Folder() / "libdoorlockdevice.so");
  Start("SaveDoorlockRecord=1\r\n");
  EXPECT_EQ(Send(IssueRequest({})), Reply("500", "发卡失败", "0"));
  EXPECT_EQ(Send(Request("ReadCard")), Reply("500", "读卡失败", "0"));
  EXPECT_EQ(Send(Request("EraseCard")), Reply("500", "注销卡失败 ", "0"));
  const std::vector<std::string> log = LogTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("libdoorlockdevice.so"), std::string::npos) << log.front();
  // The attempt is still recorded, with no card number.
  EXPECT_EQ(Query("select CardNo from T_IssueCardRecord"), (Rows{{"0"}}));
}

TEST_F(DoorlockBlackBoxTest, StayIsMovedByTheDelaysAndRecorded) {
  Start("DelayMinutes=10\r\nDelayMinutes2=30\r\nSaveDoorlockRecord=1\r\n", "IssueCardNo=1000\n");
  EXPECT_EQ(Send(IssueRequest({})), Reply("200", "发卡成功", "1000"));
  EXPECT_EQ(Trace(),
            std::vector<std::string>{
                "IssueCard|R001|00|01|01|张三|2008-05-01 11:50:00.000|2008-05-01 "
                "11:50:00.000|2008-05-03 12:30:00.000|2008-05-03 12:30:00.000|0 -> 1|1000"});
  const auto rows = Query(
      "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
      "IsCopy, GuestName from T_IssueCardRecord");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"R001", "1000", "000101", "1",
                                               "2008-05-01 11:50:00.000", "2008-05-01 11:50:00.000",
                                               "2008-05-03 12:30:00.000", "0", "张三"}));
}

TEST_F(DoorlockBlackBoxTest, TheLogIsNamedAndStampedByTheWallClockOfTheZone) {
  const TDateTime before = WallClockNow();
  Start("");
  EXPECT_EQ(Send(Request("EraseCard")), Reply("200", "注销卡成功 ", "0"));
  // The start's line (which clients are let in), then the request's four; the last follows the
  // reply.
  ASSERT_TRUE(WaitFor(*program_, [&] { return LogTexts().size() == 5; }));
  const TDateTime after = WallClockNow();

  std::vector<fs::path> logs;
  for (const auto& entry : fs::directory_iterator(installation_.Folder()))
    if (entry.path().extension() == ".LOG") logs.push_back(entry.path());
  ASSERT_EQ(logs.size(), 1u);
  // The day of the start; midnight may pass while the program starts.
  const std::string name = logs[0].filename().string();
  EXPECT_TRUE(name == FormatCompactDate(before) + ".LOG" ||
              name == FormatCompactDate(after) + ".LOG")
      << name << " started " << FormatTimestamp(before);
  const std::string text = ReadFileBytes(logs[0]);
  static const std::regex stamp(R"((^|\r\n)(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) )");
  int stamps = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), stamp);
       it != std::sregex_iterator(); ++it, ++stamps) {
    const TDateTime time = StrToDateTime((*it)[2].str());
    EXPECT_GE(time, before - 1.0 / 86400) << (*it)[2] << " started " << FormatTimestamp(before);
    EXPECT_LE(time, after) << (*it)[2] << " ended " << FormatTimestamp(after);
  }
  EXPECT_EQ(stamps, 5);
}

TEST_F(DoorlockBlackBoxTest, NativeTimesKeepEveryCopyOfARoomOnOneStart) {
  Start("UseNativeDoorlockDb=1\r\n", "IssueResult=0\n");
  const TDateTime before = WallClockNow();
  // A copy for a room the store does not hold adds it before the encoder is called, even
  // though the encoder then fails.
  EXPECT_EQ(Send(IssueRequest({.room = "02", .copy = "1"})), Reply("500", "发卡失败", "0"));
  const auto stored = Query("select LastCheckInTime from T_Room where RoomNo='000102'");
  ASSERT_EQ(stored.size(), 1u);
  const std::string start = stored[0][0];
  const TDateTime startTime = StrToDateTime(start.substr(0, 19));
  EXPECT_GE(startTime, before - 2.0 / 86400) << start;
  EXPECT_LE(startTime, WallClockNow()) << start;

  SetEncoder("IssueResult=1\n");
  EXPECT_EQ(Send(IssueRequest({.room = "02", .copy = "1"})), Reply("200", "发卡成功", "0"));
  // A failed new card leaves the room as it was.
  SetEncoder("IssueResult=0\n");
  EXPECT_EQ(Send(IssueRequest({.room = "02"})), Reply("500", "发卡失败", "0"));
  EXPECT_EQ(Query("select LastCheckInTime from T_Room where RoomNo='000102'"), stored);

  const std::vector<std::string> trace = Trace();
  ASSERT_EQ(trace.size(), 3u);
  // Both copies start at the stored time, to the millisecond; the requested check-in never
  // reaches the encoder.
  EXPECT_EQ(Fields(trace[0])[6], start);
  EXPECT_EQ(Fields(trace[1])[6], start);
  EXPECT_EQ(Fields(trace[0])[7], start);
  EXPECT_NE(Fields(trace[2])[6], "2008-05-01 12:00:00.000");
}

TEST_F(DoorlockBlackBoxTest, CopyFlagIsTrueOrFalseInAnyCaseOrANumber) {
  Start("");
  for (const char* flag : {"1", "TRUE", "yes"}) Send(IssueRequest({.copy = flag}));
  std::vector<std::string> copies;
  for (const std::string& line : Trace()) copies.push_back(Fields(line)[10].substr(0, 1));
  EXPECT_EQ(copies, (std::vector<std::string>{"1", "1", "0"}));
}

TEST_F(DoorlockBlackBoxTest, CardNumbersFromTwoToTheSixtyThirdComeOutNegative) {
  Start("", "IssueCardNo=9223372036854775808\nReadCardNo=18446744073709551615\n");
  EXPECT_EQ(Send(IssueRequest({})), Reply("200", "发卡成功", "-9223372036854775808"));
  EXPECT_EQ(Send(Request("ReadCard")), Reply("200", "读卡成功", "-1"));
  const std::vector<std::string> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "读卡成功，卡号为：-1"), log.end());
}

TEST_F(DoorlockBlackBoxTest, RequestsThatDoNotReadGetNoReplyAndKeepNothing) {
  Start("SaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n");
  std::string tenChildren = IssueRequest({});
  tenChildren.replace(tenChildren.find("<IsCopy>0</IsCopy>"), 18, "");
  EXPECT_EQ(Send(tenChildren), "");
  EXPECT_EQ(Send(IssueRequest({.checkInDate = "2008-02-30"})), "");
  EXPECT_EQ(Send(IssueRequest({.checkInTime = "noon"})), "");
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(Query("select * from T_IssueCardRecord").empty());
  EXPECT_TRUE(Query("select * from T_Room").empty());
  const std::vector<std::string> log = LogTexts();
  EXPECT_EQ(std::find(log.begin(), log.end(), "完成一次操作"), log.end());
  // The server goes on serving.
  EXPECT_EQ(Send(Request("EraseCard")), Reply("200", "注销卡成功 ", "0"));
}

// The front desk may write a text as references, or split it with comments and sections: the
// encoder and the record store get the characters.
TEST_F(DoorlockBlackBoxTest, TextsReachTheEncoderAndTheRecordsAsTheCharactersTheyName) {
  Start("SaveDoorlockRecord=1\r\n");
  EXPECT_EQ(Send(IssueRequest({.registerId = "R<!-- stay -->00<![CDATA[1]]>",
                               .room = "&#x33;0<i>1</i>",
                               .guest = "&#24352;&#19977;"})),
            Reply("200", "发卡成功", "0"));
  const std::vector<std::string> trace = Trace();
  ASSERT_EQ(trace.size(), 1u);
  const std::vector<std::string> fields = Fields(trace[0]);
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.begin() + 6),
            (std::vector<std::string>{"R001", "00", "01", "301", "张三"}));
  EXPECT_EQ(Query("select RegisterId, RoomNo, GuestName from T_IssueCardRecord"),
            (Rows{{"R001", "0001301", "张三"}}));
  const std::vector<std::string> log = LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "房间(301)发卡成功"), log.end());
}

TEST_F(DoorlockBlackBoxTest, TextThatIsNotOneDocumentGetsNoReplyAndKeepsNothing) {
  Start("SaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n");
  const std::string issue = IssueRequest({});
  const std::string body = issue.substr(0, issue.size() - 1);
  for (const std::string& request :
       {body + Request("EraseCard"), body + "trailing" + '\0', "<x/>" + issue}) {
    EXPECT_EQ(Send(request), "") << request;
  }
  EXPECT_TRUE(Trace().empty());
  EXPECT_TRUE(Query("select * from T_IssueCardRecord").empty());
  const std::vector<std::string> log = LogTexts();
  EXPECT_EQ(std::find(log.begin(), log.end(), "执行操作->"), log.end());
}

TEST_F(DoorlockBlackBoxTest, ARoomKeyWithASingleQuoteIsKeptLikeAnyOther) {
  Start("SaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n");
  EXPECT_EQ(Send(IssueRequest({.room = "0'1"})), Reply("200", "发卡成功", "0"));
  EXPECT_EQ(Send(IssueRequest({.room = "0'1", .copy = "1"})), Reply("200", "发卡成功", "0"));
  EXPECT_EQ(Query("select RoomNo from T_Room"), (Rows{{"00010'1"}}));
  EXPECT_EQ(Query("select RoomNo, IsCopy from T_IssueCardRecord order by OpratingTime"),
            (Rows{{"00010'1", "0"}, {"00010'1", "1"}}));
  const std::vector<std::string> trace = Trace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(Fields(trace[1])[6], Fields(trace[0])[6]);
}

// What the folder holds: every name with its size and modification time.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const fs::path path = entry.path();
    const bool file = entry.is_regular_file();
    names.push_back(path.filename().string() + " " +
                    (file ? std::to_string(fs::file_size(path)) + " " +
                                std::to_string(fs::last_write_time(path).time_since_epoch().count())
                          : std::string("-")));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// As a service runs it: the programs' folder read-only, everything the program keeps (its
// settings, log, database, the plug-in as a link, the encoder's files in the working folder)
// in a data folder of its own. The programs' folder is left exactly as it was.
TEST_F(DoorlockBlackBoxTest, WithDataDirEverythingItKeepsIsThereAndItsOwnFolderStaysAsItWas) {
  const fs::path data = root_ / "data";
  fs::create_directory(data);
  port_ = FreePort();
  WriteFileBytes(data / "Option.ini", "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port_) +
                                          "\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
  for (const char* name : {"InitialPassword.ini", "Client.db"})
    fs::copy_file(installation_.Folder() / name, data / name);
  // The plug-in only in the data folder, as a link to a folder of its own.
  const fs::path libraries = root_ / "libraries";
  fs::create_directory(libraries);
  fs::rename(installation_.Folder() / "libdoorlockdevice.so", libraries / "libdoorlockdevice.so");
  fs::create_symlink(libraries / "libdoorlockdevice.so", data / "libdoorlockdevice.so");
  WriteFileBytes(data / "DoorlockSim.ini", "[Encoder]\nIssueCardNo=4242\n");
  const std::vector<std::string> before = Listing(installation_.Folder());
  fs::permissions(installation_.Folder(), fs::perms(0555));

  program_ = std::make_unique<Program>(installation_, kProgram,
                                       std::vector<std::string>{"--data-dir", data.string()});
  ASSERT_TRUE(WaitFor(*program_, [&] { return Answers(port_); }));
  EXPECT_EQ(Send(IssueRequest({})), Reply("200", "发卡成功", "4242"));
  EXPECT_TRUE(EndedNormally(program_->End(SIGTERM)));
  program_.reset();
  fs::permissions(installation_.Folder(), fs::perms(0755));

  EXPECT_EQ(Listing(installation_.Folder()), before);
  EXPECT_EQ(SqliteRows(data / "Client.db", "select CardNo from T_IssueCardRecord"),
            (Rows{{"4242"}}));
  EXPECT_EQ(FileLines(data / "DoorlockSim.trace").size(), 1u);
  EXPECT_FALSE(fs::exists(installation_.Work() / "DoorlockSim.trace"));
  std::string log;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().extension() == ".LOG") log += ReadFileBytes(entry.path());
  EXPECT_NE(log.find("IssueCard"), std::string::npos) << log;
}

struct LineCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string output;  // a part of what it writes
};

// The command line is read before anything is started: help and version come at once, and a
// wrong option or data folder ends the program with a message, having made no file.
TEST_F(DoorlockBlackBoxTest, CommandLineIsAnsweredBeforeAnythingStarts) {
  const fs::path notAFolder = root_ / "file";
  WriteFileBytes(notAFolder, "");
  const LineCase cases[] = {
      {"version", {"--version"}, 0, std::string(kProgram) + " "},
      {"help", {"--help"}, 0, "--data-dir"},
      {"unknown option", {"--bogus"}, 2, "--bogus"},
      {"missing folder",
       {"--data-dir", (root_ / "missing").string()},
       2,
       (root_ / "missing").string()},
      {"not a folder", {"--data-dir", notAFolder.string()}, 2, notAFolder.string()},
  };
  const std::vector<std::string> before = Listing(installation_.Folder());
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished finished = RunToEnd(installation_.Folder() / kProgram, c.arguments);
    EXPECT_EQ(finished.status, c.status) << finished.output;
    EXPECT_NE(finished.output.find(c.output), std::string::npos) << finished.output;
  }
  EXPECT_EQ(Listing(installation_.Folder()), before);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

}  // namespace
}  // namespace vireo::test
