/*
 * Hands door-lock requests to TDoorlockMessageHandler with a fake device and a fake connection,
 * then checks the three places where a request leaves its mark: the calls the device got, the
 * reply's bytes and the log's entries. A request is logged as received, its type picks the card
 * operation, the device is called, and the outcome goes to both the client and the log. One that
 * cannot be read ends in an exception, with no reply. Replies are UTF-8 while the log and the
 * device's texts are GBK, so expected values are converted to match the side they are compared
 * with. A few tests call the log's masking rule, the reply's XML and the copy flag's reader
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeDoorlock.h"
#include "LogEntries.h"
#include "TempDir.h"
#include "Waiting.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "net/ClientTurnLock.h"
#include "request/RequestDocument.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Convert.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

// An IssueCard request with its eleven children; the element names are never read.
std::u16string IssueRequest(std::u16string_view type = u"IssueCard",
                            std::u16string_view copyFlag = u"0",
                            std::u16string_view checkInDate = u"2008-05-01") {
  // Positions count from 0: 1 is the register id, 2 to 4 building, floor and room, 5 the guest's
  // name, 6 and 7 the check-in date and time, 8 and 9 the check-out, 10 the copy flag. Other tests
  // search this text for "<e>01</e>" and the name and cut it at a fixed length, so a change here
  // reaches them too.
  std::u16string request = u"<DoorRequest type=\"";
  request.append(type).append(u"\"><a>x</a><b>R001</b><c>00</c><d>01</d><e>01</e><f>张三</f><g>");
  request.append(checkInDate)
      .append(u"</g><h>12:00:00</h><i>2008-05-03</i><j>12:00:00</j><k>")
      .append(copyFlag)
      .append(u"</k></DoorRequest>");
  return request;
}

// The expected bytes on the wire. RequestID is empty because the handler's replies carry none, and
// the message protocol ends each reply with a zero byte, which std::string(1, '\0') adds because a
// plain literal would stop before it.
std::string Reply(const char* code, const char* message, std::int64_t cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) +
         "</ResultCode><ResultMessage>" + message + "</ResultMessage><CardNo>" +
         std::to_string(cardNo) + "</CardNo></DoorResponse>" + std::string(1, '\0');
}

TDateTime At(const char* text) { return StrToDateTime(text); }

// Gives each test its own folder, log, settings, device and connection. Tests that loop over cases
// and compare whole logs open a further log per case, because log_ would keep the entries of the
// cases before.
class DoorlockMessageHandlerTest : public ::testing::Test {
 protected:
  // No test here writes Option.ini into the new folder, so the settings start from what Load()
  // leaves without a file, and a test then sets just the fields it is about.
  DoorlockMessageHandlerTest() { options_.Load(); }

  // Builds a new handler for each call, so what carries over between two calls in one test is only
  // the fixture's members. The clock reads now_ when it is asked, not when the handler is built.
  // Exceptions from HandleMessage pass through to the test.
  void Handle(const std::u16string& request, TBaseDoorlock* device) {
    TDoorlockMessageHandler handler(device, log_, options_, nullptr, nullptr,
                                    [this] { return now_; });
    handler.HandleMessage(connection_, NoClient(), request);
  }
  void Handle(const std::u16string& request) { Handle(request, &device_); }
  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }
  // The first log entry of a request: the label, a line break and the request's text, all in GBK.
  // It fits only where the text is logged unmasked; tests of masking pass in the text with the
  // name already replaced.
  static std::string Received(std::u16string_view request) {
    return Gbk("收到消息: ") + "\r\n" + GbkFromUnicode(request);
  }

  // Declared before the log and the settings because their paths are built from it; members are
  // destroyed in reverse, so the folder also outlives the log that lies in it.
  const TempDir dir_;
  TLogFile log_{dir_ / "doorlock.LOG"};
  TSysOption options_{dir_ / "Option.ini", std::nullopt};
  FakeDoorlock device_;
  FakeConnection connection_;
  TDateTime now_ = EncodeDateTime({2026, 12, 18, 9, 30, 0, 250});  // the handler's clock
};

TEST_F(DoorlockMessageHandlerTest, RepliesAndLogsEveryOperationsOutcome) {
  static const struct {
    const char16_t* type;
    bool result;
    // With nullopt the fake device hands back no number, and the reply then says 0.
    std::optional<std::int64_t> cardNo;
    const char* code;
    const char* message;  // UTF-8, as it goes on the wire
    std::int64_t replyCardNo;
    const char* logLine;
  } cases[] = {
      {u"IssueCard", true, 1000, "200", "发卡成功", 1000, "房间(01)发卡成功"},
      // A failed issue still reports the number the device handed back.
      {u"IssueCard", false, 77, "500", "发卡失败", 77, "房间(01)发卡失败"},
      {u"IssueCard", false, std::nullopt, "500", "发卡失败", 0, "房间(01)发卡失败"},
      {u"ReadCard", true, 1234, "200", "读卡成功", 1234, "读卡成功，卡号为：1234"},
      {u"ReadCard", false, 1234, "500", "读卡失败", 0, "读卡失败"},
      // The reply keeps a trailing blank that the log line does not have.
      {u"EraseCard", true, std::nullopt, "200", "注销卡成功 ", 0, "注销卡成功"},
      {u"EraseCard", false, std::nullopt, "500", "注销卡失败 ", 0, "注销卡失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.message);
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeDoorlock device;
    // One result and one number serve all the operations, since the request's type decides which
    // of them is called.
    device.issueResult = device.readResult = device.eraseResult = c.result;
    device.issueCardNo = device.readCardNo = c.cardNo;
    FakeConnection connection;
    const std::u16string request = std::u16string(c.type) == u"IssueCard"
                                       ? IssueRequest()
                                       : u"<DoorRequest type=\"" + std::u16string(c.type) + u"\"/>";
    TDoorlockMessageHandler(&device, log, options_, nullptr)
        .HandleMessage(connection, NoClient(), request);
    EXPECT_EQ(connection.written, Reply(c.code, c.message, c.replyCardNo));
    // The whole reply, zero byte included, goes out in a single write.
    EXPECT_EQ(connection.writes, 1);
    // Comparing the complete list fixes the order as well: received, started, outcome, finished,
    // with nothing in between.
    EXPECT_EQ(LogEntries(log.FileName()),
              (std::vector<std::string>{Received(request), Gbk("执行操作->"), Gbk(c.logLine),
                                        Gbk("完成一次操作")}));
  }
}

TEST_F(DoorlockMessageHandlerTest, TypeIsTrimmedAndItsAttributeNameTakenInAnyCase) {
  // Blanks, tabs and line breaks around the value are dropped. Only the attribute's name is free
  // in its case; the value "issuecard" is an unknown type in the next test.
  Handle(u"<X TYPE=\" \tReadCard\r\n\"/>");
  EXPECT_EQ(device_.calls, std::vector<std::string>{"ReadCard"});
  EXPECT_FALSE(connection_.written.empty());
}

TEST_F(DoorlockMessageHandlerTest, UnknownTypesGetNoReplyOnlyTheThreeLogEntries) {
  // A known type in the wrong case, no type at all, an empty one and an unknown one take the same
  // path: no exception, no reply, and a log that lacks just the outcome line.
  for (const std::u16string& request :
       {IssueRequest(u"issuecard"), std::u16string(u"<DoorRequest/>"),
        std::u16string(u"<DoorRequest type=\"\"/>"), std::u16string(u"<r type=\"Beep\"/>")}) {
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeConnection connection;
    TDoorlockMessageHandler(&device_, log, options_, nullptr)
        .HandleMessage(connection, NoClient(), request);
    EXPECT_EQ(connection.writes, 0);
    EXPECT_EQ(
        LogEntries(log.FileName()),
        (std::vector<std::string>{Received(request), Gbk("执行操作->"), Gbk("完成一次操作")}));
  }
  // device_ is shared by all four rounds, so this one check covers them together.
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(DoorlockMessageHandlerTest, RequestsThatEndInAnErrorAnswerAndKeepNothing) {
  // Which exception is expected: kSyntax for text that is not one well-formed document, kConvert
  // for a document whose children are too few or hold no valid date. The ten-child case stops at
  // position 9 and so lacks the copy flag at 10; 2008-13-01 has the form of a date but no such
  // month.
  enum Error { kSyntax, kConvert };
  static const struct {
    std::u16string request;
    Error error;
  } cases[] = {
      {u"", kSyntax},  // what a malformed request decodes to
      {u"not xml", kSyntax},
      {u"<DoorRequest type=\"IssueCard\">", kSyntax},  // never closed
      // Not one document: what follows the root would otherwise pass unseen.
      {IssueRequest() + u"<DoorRequest type=\"EraseCard\"/>", kSyntax},
      {IssueRequest() + u"trailing", kSyntax},
      {u"<x/>" + IssueRequest(), kSyntax},
      {u"<DoorRequest type=\"IssueCard\"><a/><b/><c/><d/><e/><f/><g/><h/><i/><j/></DoorRequest>",
       kConvert},
      {IssueRequest(u"IssueCard", u"0", u"2008-13-01"), kConvert},
      {IssueRequest(u"IssueCard", u"0", u"tomorrow"), kConvert},
  };
  options_.SaveDoorlockRecord = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromUnicode(c.request));
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeConnection connection;
    TDoorlockMessageHandler handler(&device_, log, options_, nullptr);
    // The handler does not swallow the error or answer it: the exception reaches the caller of
    // HandleMessage.
    if (c.error == kSyntax) {
      EXPECT_THROW(handler.HandleMessage(connection, NoClient(), c.request), RequestSyntaxError);
    } else {
      EXPECT_THROW(handler.HandleMessage(connection, NoClient(), c.request), ConvertError);
    }
    EXPECT_EQ(connection.writes, 0);
    const std::vector<std::string> entries = LogEntries(log.FileName());
    ASSERT_FALSE(entries.empty());
    // The received line is written before the text is parsed, so even a request that is not XML
    // can be found in the log.
    EXPECT_EQ(entries.front(), Received(c.request));
    EXPECT_NE(entries.back(), Gbk("完成一次操作"));
  }
  // The dates and the number of children are checked before the device is called, so a bad request
  // cannot leave a half-issued card.
  EXPECT_TRUE(device_.issues.empty());
}

// The front desk may write any character as a reference, and split a text with comments,
// sections and markup: the device gets the characters, in GBK.
TEST_F(DoorlockMessageHandlerTest, TextsAreTheCharactersTheRequestNames) {
  // Each text joins its pieces: "R", a comment and "9" give "R9"; the reference &#x33; and a CDATA
  // section give "3<F>"; "3", a nested element holding "0" and "1" give "301". The copy flag
  // arrives as " 1 " and still reads as the number 1.
  Handle(
      u"<r type=\"IssueCard\"><a/><b>R<!-- id -->9</b><c> </c><d>&#x33;<![CDATA[<F>]]></d>"
      u"<e>3<i>0</i>1</e><f>&#24352;&#19977;&amp;&#x1F600;</f><g>2008-05-01</g><h>12:00</h>"
      u"<i>2008-05-03</i><j>12:00</j><k>&#x20;1 </k></r>");
  ASSERT_EQ(device_.issues.size(), 1u);
  const FakeDoorlock::Issue& issue = device_.issues.front();
  EXPECT_EQ(issue.registerId, "R9");
  // A blank is a value here; texts for the device are not trimmed as the type is.
  EXPECT_EQ(issue.buildingCode, " ");
  EXPECT_EQ(issue.floorCode, "3<F>");
  EXPECT_EQ(issue.roomNo, "301");
  // A character that GBK lacks becomes "?".
  EXPECT_EQ(issue.guestName, Gbk("张三&?"));
  // U+1F600 takes two UTF-16 units, yet it ends as a single "?" in the guest's name above.
  EXPECT_TRUE(issue.isCopy);
  // Entry 2 is the outcome line, after the received and the started lines.
  EXPECT_EQ(Log()[2], Gbk("房间(301)发卡成功"));
}

// A character that no code page 936 text can show, invisible ones too, is one "?" wherever it
// stands: it never vanishes to make another word or number of what the front desk sent.
TEST_F(DoorlockMessageHandlerTest, InvisibleCharactersAreKeptAsQuestionMarks) {
  // Were these characters dropped or trimmed, each of the five values would read "IssueCard" and a
  // card would be issued. They are tried both as references and as plain characters, inside the
  // word and at its ends.
  for (const std::u16string_view type : {u"Issue&#xAD;Card", u"Issue\u00ADCard", u"\u200BIssueCard",
                                         u"IssueCard&#xFEFF;", u"Issue&#x1D173;Card"}) {
    SCOPED_TRACE(Utf8FromUnicode(type));
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeConnection connection;
    TDoorlockMessageHandler(&device_, log, options_, nullptr)
        .HandleMessage(connection, NoClient(), IssueRequest(type));
    EXPECT_EQ(connection.writes, 0) << "not an IssueCard request";
  }
  EXPECT_TRUE(device_.calls.empty());

  std::u16string request = u"\uFEFF" + IssueRequest();
  // The 9 is the length of "<e>01</e>". The room "01" gets a zero-width space between its digits,
  // and the device must see "0?1", not the valid room "01".
  request.replace(request.find(u"<e>01</e>"), 9, u"<e>0&#x200B;1</e>");
  Handle(request);
  ASSERT_EQ(device_.issues.size(), 1u);
  EXPECT_EQ(device_.issues[0].roomNo, "0?1");
  // The byte-order mark before the document is a character of the request, and the log says so.
  ASSERT_FALSE(Log().empty());
  // The 4 extra bytes are the line break's two, the "?" that stands for the byte-order mark, and
  // the "<" that opens the document. The mark did not stop the request: the card above was issued.
  EXPECT_EQ(Log()[0].substr(0, Gbk("收到消息: ").size() + 4), Gbk("收到消息: ") + "\r\n?<");
}

// With LogGuestData=0 the guest's name stays out of the log; the device still gets it.
TEST_F(DoorlockMessageHandlerTest, WithoutGuestDataInTheLogTheNameIsMasked) {
  options_.LogGuestData = false;
  Handle(IssueRequest());
  ASSERT_EQ(device_.issues.size(), 1u);
  EXPECT_EQ(device_.issues.front().guestName, Gbk("张三"));
  std::u16string masked = IssueRequest();
  // Two characters are replaced by three asterisks, so the mask does not give away the length of
  // the name.
  masked.replace(masked.find(u"张三"), 2, u"***");
  ASSERT_EQ(Log().size(), 4u);
  EXPECT_EQ(Log()[0], Received(masked));
  // Searches the raw bytes of the whole file, so the name would be found in any entry, not only in
  // the received line.
  EXPECT_EQ(ReadFileBytes(log_.FileName()).find(Gbk("张三")), std::string::npos);

  // Text whose children cannot be told apart shows its length only, and still ends the request.
  const std::u16string broken = IssueRequest().substr(0, 100);
  EXPECT_THROW(Handle(broken), RequestSyntaxError);
  // Still the last entry after the exception, so the handler itself logs no line for the error.
  // The length counts GBK bytes: 102 here, as the two characters of the name take two bytes each.
  EXPECT_EQ(Log().back(), Gbk("收到消息: ") + "\r\n" + Gbk("（无法解析的消息，共") +
                              std::to_string(GbkFromUnicode(broken).size()) +
                              Gbk("字节，内容不记录）"));
}

// The journal's copy of the log never holds the guest's name, whatever the daily log keeps; text
// that does not parse shows there only its length.
TEST_F(DoorlockMessageHandlerTest, TheJournalNeverHoldsTheGuestsName) {
  const std::u16string broken = IssueRequest().substr(0, 100);
  // The setting governs the daily file only, so both of its values must give the same journal.
  for (const bool logGuestData : {true, false}) {
    SCOPED_TRACE(logGuestData);
    MirroredLog mirrored("doorlock.LOG");
    options_.LogGuestData = logGuestData;
    TDoorlockMessageHandler handler(&device_, mirrored.log, options_, nullptr);
    handler.HandleMessage(connection_, NoClient(), IssueRequest());
    EXPECT_THROW(handler.HandleMessage(connection_, NoClient(), broken), RequestSyntaxError);

    const std::string journal = mirrored.journal.Text();
    // The journal's text is UTF-8 and the file's is GBK, hence the plain literal here and Gbk()
    // for the file below.
    EXPECT_EQ(journal.find("张三"), std::string::npos) << journal;
    // Shows that the request did reach the journal, masked; without this an empty journal would
    // pass the check above.
    EXPECT_NE(journal.find("<f>***</f>"), std::string::npos) << journal;
    EXPECT_NE(journal.find("（无法解析的消息，共" + std::to_string(GbkFromUnicode(broken).size()) +
                           "字节，内容不记录）"),
              std::string::npos)
        << journal;
    // Holds in both directions: the file has the name when the setting is on and lacks it when it
    // is off.
    EXPECT_EQ(mirrored.FileText().find(Gbk("张三")) != std::string::npos, logGuestData);
  }
}

// Child five counts from 0, so it is <f>, the sixth element. Masking goes by position and not by
// type: "issuecard", which the handler would not carry out, is masked too, while a ReadCard
// request with one child has no position 5 and keeps its text. In the broken text "<r><f>Li
// Lei</f>" the 16 bytes are 3 + 3 + 6 + 4. An empty request stays empty in place of a notice of 0
// bytes.
TEST(DoorlockLoggedRequestTest, TheNameIsChildFiveWhateverTheType) {
  static const struct {
    const char* request;
    bool logGuestData;
    const char* logged;
  } cases[] = {
      {"<r type=\"IssueCard\"><a/><b/><c/><d/><e>01</e><f>Li Lei</f><g/></r>", false,
       "<r type=\"IssueCard\"><a/><b/><c/><d/><e>01</e><f>***</f><g/></r>"},
      {"<r Type=\"issuecard\"><a/><b/><c/><d/><e/><f/></r>", false,
       "<r Type=\"issuecard\"><a/><b/><c/><d/><e/><f>***</f></r>"},
      {"<r type=\"ReadCard\"><a>Li Lei</a></r>", false, "<r type=\"ReadCard\"><a>Li Lei</a></r>"},
      {"<r type=\"IssueCard\"><a/><b/><c/><d/><e>01</e><f>Li Lei</f><g/></r>", true,
       "<r type=\"IssueCard\"><a/><b/><c/><d/><e>01</e><f>Li Lei</f><g/></r>"},
      // Not one document: as received, or its length only.
      {"<r><f>Li Lei</f>", true, "<r><f>Li Lei</f>"},
      {"<r><f>Li Lei</f>", false, "（无法解析的消息，共16字节，内容不记录）"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoggedRequest(DecodeRequest(c.request), DoorlockLogRule(c.logGuestData)),
              Gbk(c.logged))
        << c.request << " " << c.logGuestData;
  }
}

TEST_F(DoorlockMessageHandlerTest, StayIsMovedByTheDelaysAndHandedOverTwice) {
  // DelayMinutes moves the start earlier and DelayMinutes2 the end later: 12:00 less 10 minutes is
  // 11:50, and 12:00 plus 30 is 12:30. The device gets each of the two times twice, in start and
  // start2 and in end and end2.
  options_.DelayMinutes = 10;
  options_.DelayMinutes2 = 30;
  Handle(IssueRequest());
  ASSERT_EQ(device_.issues.size(), 1u);
  const FakeDoorlock::Issue& issue = device_.issues.front();
  EXPECT_EQ(issue.registerId, "R001");
  EXPECT_EQ(issue.buildingCode, "00");
  EXPECT_EQ(issue.floorCode, "01");
  EXPECT_EQ(issue.roomNo, "01");
  EXPECT_EQ(issue.guestName, Gbk("张三"));
  EXPECT_DOUBLE_EQ(issue.start, At("2008-05-01 11:50:00"));
  EXPECT_DOUBLE_EQ(issue.start2, At("2008-05-01 11:50:00"));
  EXPECT_DOUBLE_EQ(issue.end, At("2008-05-03 12:30:00"));
  EXPECT_DOUBLE_EQ(issue.end2, At("2008-05-03 12:30:00"));
  EXPECT_FALSE(issue.isCopy);
  EXPECT_EQ(issue.cardNoIn, 0);
}

// The delays are 32-bit settings that a hand-edited Option.ini may set to their limits; moving
// the start "earlier" by the lowest one is 2^31 minutes later.
TEST_F(DoorlockMessageHandlerTest, DelaysAtTheLimitsOfTheirRangeMoveTheStay) {
  // Days in 2^31 minutes, about 1,491,308. Written as a double because 2147483648 does not fit in
  // 32 bits; for the same reason the delay must be widened before its sign is turned, as
  // -INT32_MIN overflows an int.
  constexpr double kLaterDays = 2147483648.0 / 1440;
  // Date arithmetic on doubles rounds differently with the order of its steps, so the times are
  // compared to within a millisecond and not exactly.
  constexpr double kMillisecond = 1.0 / 86400000;
  options_.DelayMinutes = INT32_MIN;
  options_.DelayMinutes2 = INT32_MAX;
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "start from the present time" : "start from the check-in");
    options_.UseNativeDoorlockDb = native;
    // device_ keeps its issues between the two rounds, and the size check below expects just one.
    device_.issues.clear();
    Handle(IssueRequest());
    ASSERT_EQ(device_.issues.size(), 1u);
    const FakeDoorlock::Issue& issue = device_.issues.front();
    // With UseNativeDoorlockDb the stay starts at the handler's clock, not at the requested
    // check-in. The fixture's fixed now_ makes that start predictable.
    if (native) {
      EXPECT_NEAR(issue.start, now_ + kLaterDays, kMillisecond);
    } else {
      EXPECT_NEAR(issue.start, At("2008-05-01 12:00:00") + kLaterDays, kMillisecond);
    }
    // The end comes from the requested check-out in both rounds; the setting changes only the
    // start.
    EXPECT_NEAR(issue.end, At("2008-05-03 12:00:00") + INT32_MAX / 1440.0, kMillisecond);
  }
}

TEST_F(DoorlockMessageHandlerTest, ChildrenAreTakenByPositionAndDatesInTheLooseForms) {
  // The comment and the processing instruction are not counted, so <z> is position 0, <y> the
  // register id and <v>, at position 4, the room. The names run out of order to show that they
  // play no part. The date lacks its leading zeros and the times their seconds, and both are
  // accepted.
  Handle(
      u"<r type=\"IssueCard\"><!-- note --><z/><y>R9</y><x>A</x><?pi x?><w>3</w><v>301</v>"
      u"<u>Li</u><t>2008-5-1</t><s>7:05</s><q>2008-05-03</q><p>12:00</p><o>TRUE</o></r>");
  ASSERT_EQ(device_.issues.size(), 1u);
  EXPECT_EQ(device_.issues[0].registerId, "R9");
  EXPECT_EQ(device_.issues[0].roomNo, "301");
  EXPECT_DOUBLE_EQ(device_.issues[0].start, At("2008-05-01 07:05:00"));
  EXPECT_TRUE(device_.issues[0].isCopy);
}

TEST_F(DoorlockMessageHandlerTest, NoDeviceFailsEveryOperation) {
  for (const std::u16string& request : {IssueRequest(), std::u16string(u"<r type=\"ReadCard\"/>"),
                                        std::u16string(u"<r type=\"EraseCard\"/>")}) {
    FakeConnection connection;
    // A null device is a permitted state: each operation is answered as a failure with card number
    // 0 instead of ending in an exception.
    TDoorlockMessageHandler(nullptr, log_, options_, nullptr)
        .HandleMessage(connection, NoClient(), request);
    EXPECT_NE(connection.written.find("<ResultCode>500</ResultCode>"), std::string::npos);
    EXPECT_NE(connection.written.find("<CardNo>0</CardNo>"), std::string::npos);
  }
}

// Each card operation waits for its client's turn at the device's turns: while client 5 holds
// them and a call of client 7 waits, a request of client 6 calls the device next, and not before
// they are let go.
TEST_F(DoorlockMessageHandlerTest, CardOperationsTakeTheirClientsTurnAtTheDevice) {
  static const struct {
    std::u16string request;
    const char* call;
  } cases[] = {{IssueRequest(), "IssueCard"},
               {u"<r type=\"ReadCard\"/>", "ReadCard"},
               {u"<r type=\"EraseCard\"/>", "EraseCard"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    ClientTurnLock turns;
    FakeDoorlock device;
    RequestContext holder;
    holder.clientKey = 5;
    RequestContext later;
    later.clientKey = 7;
    RequestContext desk;
    desk.clientKey = 6;
    // This thread takes the turn as client 5, so both calls started below have to queue.
    turns.Lock(holder);
    // A count that no run of the test can reach, so a value the thread did not set is not mistaken
    // for a result.
    std::size_t callsBeforeLater = 99;
    // Client 7 queues first but must be served after client 6. When its turn comes it notes how
    // many calls the device has had: 1 if the request went ahead of it, 0 if the turns went by
    // order of arrival.
    std::thread laterCall([&] {
      const ClientTurn turn(turns, later);
      const std::lock_guard lock(device.mutex);
      callsBeforeLater = device.calls.size();
    });
    // Client 7 must be in the queue before the request starts, or the order of arrival would be
    // left to chance and prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return turns.Waiting() == 1; }));
    FakeConnection connection;
    std::thread request([&] {
      TDoorlockMessageHandler(&device, log_, options_, nullptr, &turns)
          .HandleMessage(connection, desk, c.request);
    });
    // Only once both are known to wait does an empty list of calls mean that the request is held
    // back, rather than that its thread has not got there yet.
    ASSERT_TRUE(WaitUntil([&] { return turns.Waiting() == 2; }));
    {
      // The fake's mutex guards its list of calls, which the request's thread may be writing to at
      // this moment.
      const std::lock_guard lock(device.mutex);
      EXPECT_TRUE(device.calls.empty());
    }
    turns.unlock();
    request.join();
    laterCall.join();
    // Read without the mutex, as both threads have been joined.
    EXPECT_EQ(device.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(callsBeforeLater, 1U);
  }
}

TEST_F(DoorlockMessageHandlerTest, CardNumbersUseAllSixtyFourBits) {
  // An unsigned 2^63 has the same 64 bits as the lowest signed number, which is why the reply and
  // the log show it with a minus sign.
  device_.readCardNo = INT64_MIN;  // 2^63 as the device delivers it
  Handle(u"<r type=\"ReadCard\"/>");
  EXPECT_NE(connection_.written.find("<CardNo>-9223372036854775808</CardNo>"), std::string::npos);
  EXPECT_EQ(Log()[2], Gbk("读卡成功，卡号为：") + "-9223372036854775808");
}

// Whatever a value holds, it stays text inside its own element: "&", "<" and ">" become
// references, and a reply whose values hold none of them is the plain join of its pieces.
TEST(DoorlockResponseTest, MarkupInEveryValueIsEscaped) {
  // An ampersand is escaped even where it already begins a reference: "&amp;" becomes "&amp;amp;",
  // so that the client reads back exactly the five characters of the value. The trailing blank in
  // the second value must survive.
  static const struct {
    std::string value;
    std::string text;
  } values[] = {
      {"200", "200"},
      {Gbk("注销卡成功 "), Gbk("注销卡成功 ")},
      {"<b>&</b>", "&lt;b&gt;&amp;&lt;/b&gt;"},
      {"</ResultCode><CardNo>1</CardNo>", "&lt;/ResultCode&gt;&lt;CardNo&gt;1&lt;/CardNo&gt;"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(Utf8FromGbk(v.value));
    // The same value goes into all three text fields, so a field left unescaped would show. ToXml
    // ends at the closing tag; the zero byte that Reply() expects is added after it.
    doorlock::TResponse response{v.value, v.value, v.value, -7};
    EXPECT_EQ(response.ToXml(), "<DoorResponse><RequestID>" + v.text + "</RequestID><ResultCode>" +
                                    v.text + "</ResultCode><ResultMessage>" + v.text +
                                    "</ResultMessage><CardNo>-7</CardNo></DoorResponse>");
  }
}

// Any number other than zero means a copy, without rounding: "+0.5" and "-1.5E-3" are true, "-0.0"
// and "0x0" false. "$10" is hexadecimal. Blanks around a number are allowed, but " true" is not
// the word. Text that is neither a word nor a number, the empty one included, gives false and no
// error, so a flag that cannot be read issues a new card and not a copy.
TEST(ReadCopyFlagTest, TrueFalseInAnyCaseOrANumber) {
  // A number is a whole one (decimal, hexadecimal) or an optional sign, digits, a decimal point
  // and an exponent.
  static const struct {
    const char* text;
    bool copy;
  } cases[] = {
      {"True", true}, {"TRUE", true},    {"tRuE", true},   {"False", false}, {"FALSE", false},
      {"1", true},    {"0", false},      {"-3", true},     {"$10", true},    {"0x0", false},
      {" 2", true},   {"1.5", true},     {"0.0", false},   {"yes", false},   {"", false},
      {"T", false},   {"inf", false},    {"nan", false},   {"1a", false},    {" true", false},
      {"+1.5", true}, {"+0.5", true},    {"-2", true},     {"1e3", true},    {".5", true},
      {"+.5", true},  {"-1.5E-3", true}, {" +1.5 ", true}, {"-0.0", false},  {"+0e5", false},
      {"+0", false},  {"+-1", false},    {"-+1", false},   {"+", false},     {"-", false},
      {"++1", false}, {"-inf", false},   {"+nan", false},  {"1e", false},    {"e3", false},
      {"+ 1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadCopyFlag(c.text), c.copy) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vireo::test
