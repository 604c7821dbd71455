#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "FakeConnection.h"
#include "FakeMember.h"
#include "LogEntries.h"
#include "MemberReply.h"
#include "TempDir.h"
#include "member/MemberMessageHandler.h"
#include "request/RequestDocument.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using Text = FakeMember::Text;

// A WriteMemberCard request: position 0, the card number, three secret texts and, when given,
// the channel. The element names are never read.
std::u16string WriteRequest(std::u16string_view channel = u"11",
                            std::u16string_view type = u"WriteMemberCard") {
  std::u16string request = u"<MemberRequest type=\"";
  request.append(type).append(
      u"\"><RequestID>7</RequestID><CardNo>8800123</CardNo><Pwd>s3cret</Pwd>"
      u"<Pwd2>秘密</Pwd2><Pwd3>hidden</Pwd3>");
  if (!channel.empty()) request.append(u"<Channel>").append(channel).append(u"</Channel>");
  return request + u"</MemberRequest>";
}

// What the log must never hold in clear, as GBK.
const std::string kSecrets[] = {"s3cret", Gbk("秘密"), "hidden"};

std::u16string ReadRequest(std::u16string_view children = u"<a/><Flag>1</Flag>",
                           std::u16string_view type = u"ReadMemberCard") {
  return u"<MemberRequest type=\"" + std::u16string(type) + u"\">" + std::u16string(children) +
         u"</MemberRequest>";
}

std::string Received(std::string_view logged) {
  return Gbk("收到消息: ") + "\r\n" + std::string(logged);
}
std::string Received(std::u16string_view request) { return Received(GbkFromUnicode(request)); }

class MemberMessageHandlerTest : public ::testing::Test {
 protected:
  void Handle(const std::u16string& request, TBaseMember* device) {
    TMemberMessageHandler handler(device, log_);
    handler.HandleMessage(connection_, NoClient(), request);
  }
  void Handle(const std::u16string& request) { Handle(request, &device_); }
  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }
  // The whole log file holds none of the write request's secret texts.
  void ExpectNoSecretInLog() const {
    const std::string file = ReadFileBytes(log_.FileName());
    for (const std::string& secret : kSecrets) {
      EXPECT_EQ(file.find(secret), std::string::npos) << Utf8FromGbk(secret);
    }
  }

  const TempDir dir_;
  TLogFile log_{dir_ / "member.LOG"};
  FakeMember device_;
  FakeConnection connection_;
};

const std::string kMaskedWrite = GbkFromUnicode(
    u"<MemberRequest type=\"WriteMemberCard\"><RequestID>7</RequestID><CardNo>8800123</CardNo>"
    u"<Pwd>***</Pwd><Pwd2>***</Pwd2><Pwd3>***</Pwd3><Channel>11</Channel></MemberRequest>");

TEST_F(MemberMessageHandlerTest, RepliesAndLogsEveryOperationsOutcome) {
  static const struct {
    bool write;
    bool result;
    Text cardNo;  // what a read hands back; the other outputs are set alongside
    MemberReplyFields reply;
    const char* logLine;
  } cases[] = {
      {true, true, {}, {"200", "写卡成功", "8800123"}, "写卡成功,卡号为:8800123"},
      {true, false, {}, {"500", "写卡失败", "8800123"}, "写卡失败,卡号为:8800123"},
      {false,
       true,
       "12-34 AB",
       {"200", "读卡成功", "1234AB", "2030-12-31", "张三", "1500", "654321"},
       "读卡成功，卡号为：1234AB"},
      // A failed read answers none of what the device set.
      {false, false, "1234", {"500", "读卡失败"}, "读卡失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logLine);
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeMember device;
    device.writeResult = device.readResult = c.result;
    device.readCardNo = c.cardNo;
    device.readExpireDate = "2030-12-31";
    device.readName = Gbk("张三");
    device.readScore = "1500";
    device.readPassword = "654321";
    FakeConnection connection;
    const std::u16string request = c.write ? WriteRequest() : ReadRequest();
    TMemberMessageHandler(&device, log).HandleMessage(connection, NoClient(), request);
    EXPECT_EQ(connection.written, MemberReply(c.reply));
    EXPECT_EQ(connection.writes, 1);
    EXPECT_EQ(LogEntries(log.FileName()),
              (std::vector<std::string>{Received(c.write ? kMaskedWrite : GbkFromUnicode(request)),
                                        Gbk(c.logLine)}));
  }
}

TEST_F(MemberMessageHandlerTest, AReadThatSetsNoOutputAnswersEmptyFields) {
  Handle(ReadRequest());
  EXPECT_EQ(connection_.written, MemberReply({"200", "读卡成功"}));
  EXPECT_EQ(Log().back(), Gbk("读卡成功，卡号为："));
}

TEST_F(MemberMessageHandlerTest, AWriteHandsOverPositionsOneToFourAndTheChannel) {
  static const struct {
    const char16_t* channel;  // empty: no position 5
    std::int32_t expected;
  } cases[] = {
      {u"11", 11}, {u"", -1}, {u"abc", -1}, {u" 11 ", 11}, {u"0xB", 11}, {u"-1", -1}, {u"7", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromGbk(GbkFromUnicode(c.channel)));
    FakeMember device;
    FakeConnection connection;
    TMemberMessageHandler(&device, log_)
        .HandleMessage(connection, NoClient(), WriteRequest(c.channel));
    EXPECT_EQ(
        device.writes,
        (std::vector<FakeMember::Write>{{"8800123", "s3cret", Gbk("秘密"), "hidden", c.expected}}));
  }
  // The channel element present but empty is no number either.
  Handle(u"<r type=\"WriteMemberCard\"><a/><b/><c/><d/><e/><f/></r>");
  EXPECT_EQ(device_.writes, (std::vector<FakeMember::Write>{{"", "", "", "", -1}}));
  EXPECT_EQ(connection_.written, MemberReply({"200", "写卡成功"}));
}

TEST_F(MemberMessageHandlerTest, AReadHandsOverItsFlagAndChannelWithEveryOutputAbsent) {
  static const struct {
    const char16_t* children;
    bool readFlag;
    std::int32_t channel;
  } cases[] = {
      {u"<a/><b>0</b>", false, -1},
      {u"<a/><b>1</b>", true, -1},
      {u"<a/><b>1</b><c>11</c>", true, 11},
      {u"<a/><b>1</b><c>alliance</c>", true, -1},
      {u"<a/><b>1</b><c></c>", true, -1},
      // Only 1 itself is true, in whatever form the integer reading takes it.
      {u"<a/><b>2</b>", false, -1},
      {u"<a/><b>-1</b>", false, -1},
      {u"<a/><b> 1\r\n</b>", true, -1},
      {u"<a/><b>$1</b>", true, -1},
      {u"<a/><b>+01</b>", true, -1},
      // Position 0 is not read at all, and the children's names play no part.
      {u"<ReadFlag>1</ReadFlag><Channel>0</Channel><x>11</x>", false, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromGbk(GbkFromUnicode(c.children)));
    FakeMember device;
    FakeConnection connection;
    TMemberMessageHandler(&device, log_)
        .HandleMessage(connection, NoClient(), ReadRequest(c.children));
    EXPECT_EQ(device.reads, (std::vector<FakeMember::Read>{{c.readFlag, c.channel, true}}));
    EXPECT_EQ(connection.writes, 1);
  }
}

TEST_F(MemberMessageHandlerTest, TypeIsTrimmedAndComparedExactly) {
  Handle(ReadRequest(u"<a/><b>1</b>", u" \tReadMemberCard\r\n"));
  EXPECT_EQ(device_.calls, std::vector<std::string>{"ReadCard"});
  Handle(WriteRequest(u"11", u" WriteMemberCard "));
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"ReadCard", "WriteCard"}));
  EXPECT_EQ(connection_.writes, 2);
}

TEST_F(MemberMessageHandlerTest, UnknownTypesGetNoReplyAndOnlyTheReceivedLine) {
  const std::u16string requests[] = {
      ReadRequest(u"<a/><b>1</b>", u"readmembercard"),
      WriteRequest(u"11", u"writeMemberCard"),
      u"<MemberRequest TYPE=\"ReadMemberCard\"><a/><b>1</b></MemberRequest>",
      u"<MemberRequest><a/><b>1</b></MemberRequest>",
      ReadRequest(u"<a/><b>1</b>", u""),
      ReadRequest(u"<a/><b>1</b>", u"ReadCard"),
  };
  for (const std::u16string& request : requests) {
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeConnection connection;
    TMemberMessageHandler(&device_, log).HandleMessage(connection, NoClient(), request);
    EXPECT_EQ(connection.writes, 0);
    // Not a write request: nothing to hide.
    EXPECT_EQ(LogEntries(log.FileName()), std::vector<std::string>{Received(request)});
  }
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(MemberMessageHandlerTest, RequestsThatEndInAnErrorGetNoReplyAndCallNothing) {
  enum Error { kSyntax, kMissing, kConvert };
  static const struct {
    std::u16string request;
    Error error;
  } cases[] = {
      {u"not xml", kSyntax},
      {u"<MemberRequest type=\"ReadMemberCard\"><a/><b>1</b>", kSyntax},  // never closed
      {ReadRequest() + u"<MemberRequest/>", kSyntax},
      {ReadRequest() + u" trailing", kSyntax},
      {u"<MemberRequest type=\"WriteMemberCard\"><a/><b>1</b><c/><d/></MemberRequest>", kMissing},
      {u"<MemberRequest type=\"WriteMemberCard\"><a/></MemberRequest>", kMissing},
      {u"<MemberRequest type=\"WriteMemberCard\"/>", kMissing},
      {ReadRequest(u"<a/>"), kMissing},
      {ReadRequest(u"<a/><b>yes</b>"), kConvert},
      {ReadRequest(u"<a/><b></b>"), kConvert},
      {ReadRequest(u"<a/><b>1.0</b>"), kConvert},
      {ReadRequest(u"<a/><b>2147483648</b>"), kConvert},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8FromUnicode(c.request));
    const TempDir dir;
    TLogFile log(dir / "case.LOG");
    FakeConnection connection;
    TMemberMessageHandler handler(&device_, log);
    switch (c.error) {
      case kSyntax:
        EXPECT_THROW(handler.HandleMessage(connection, NoClient(), c.request), RequestSyntaxError);
        break;
      case kMissing:
        EXPECT_THROW(handler.HandleMessage(connection, NoClient(), c.request),
                     member::RequestError);
        break;
      case kConvert:
        EXPECT_THROW(handler.HandleMessage(connection, NoClient(), c.request), ConvertError);
        break;
    }
    EXPECT_EQ(connection.writes, 0);
    const std::vector<std::string> entries = LogEntries(log.FileName());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rfind(Received(""), 0), 0u);
  }
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(MemberMessageHandlerTest, AnEmptyRequestLogsOnlyTheMarkerAndItsLineBreak) {
  EXPECT_THROW(Handle(u""), RequestSyntaxError);
  EXPECT_EQ(connection_.writes, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{Received("")});
  EXPECT_EQ(ReadFileBytes(log_.FileName()).substr(20), Gbk("收到消息: ") + "\r\n\r\n");
}

// References, sections and comments inside a text are read as the characters they stand for:
// the card gets what the front desk meant, not the bytes of its markup.
TEST_F(MemberMessageHandlerTest, TextsAreTheCharactersTheRequestNames) {
  Handle(
      u"<MemberRequest type=\"WriteMemberCard\"><a/><b>88<!-- no -->00<![CDATA[12]]>3</b>"
      u"<c>&#x4E2D;&lt;</c><d>&#31192;<x>&#23494;</x></d><e> </e><f>1<?p?>1</f></MemberRequest>");
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0], (FakeMember::Write{"8800123", Gbk("中<"), Gbk("秘密"), " ", 11}));
  EXPECT_EQ(connection_.written, MemberReply({"200", "写卡成功", "8800123"}));
}

// An invisible character in a card number is no less a character: it reaches the card as one
// "?" (what code page 936 lacks), and never joins the digits around it into another number.
TEST_F(MemberMessageHandlerTest, InvisibleCharactersInTextsAreKeptAsQuestionMarks) {
  Handle(
      u"<MemberRequest type=\"WriteMemberCard\"><a/><b>12&#xAD;34</b><c>\u200B</c><d/><e/>"
      u"<f>11</f></MemberRequest>");
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0].cardNo, "12?34");
  EXPECT_EQ(device_.writes[0].text2, "?");
}

TEST_F(MemberMessageHandlerTest, NoDeviceFailsBothOperations) {
  Handle(WriteRequest(), nullptr);
  EXPECT_EQ(connection_.written, MemberReply({"500", "写卡失败", "8800123"}));
  connection_.written.clear();
  Handle(ReadRequest(), nullptr);
  EXPECT_EQ(connection_.written, MemberReply({"500", "读卡失败"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{Received(kMaskedWrite), Gbk("写卡失败,卡号为:8800123"),
                                             Received(ReadRequest()), Gbk("读卡失败")}));
}

TEST_F(MemberMessageHandlerTest, AWriteRequestsPasswordsNeverReachTheLog) {
  Handle(WriteRequest());
  device_.writeResult = false;
  Handle(WriteRequest(u""));
  // Failing for its missing position 4, after the line is written.
  std::u16string fourChildren = WriteRequest(u"");
  fourChildren.erase(fourChildren.find(u"<Pwd3>"),
                     std::u16string_view(u"<Pwd3>hidden</Pwd3>").size());
  EXPECT_THROW(Handle(fourChildren), member::RequestError);
  // Text that does not parse cannot be masked by position.
  EXPECT_THROW(Handle(WriteRequest().substr(0, 120)), RequestSyntaxError);
  // Nor can a write that is not the one document: the reader would never see it.
  EXPECT_THROW(Handle(u"<x/>" + WriteRequest()), RequestSyntaxError);
  EXPECT_THROW(Handle(WriteRequest() + u"<x/>"), RequestSyntaxError);
  ASSERT_EQ(Log().size(), 8u);
  EXPECT_EQ(Log()[4], Received(GbkFromUnicode(
                          u"<MemberRequest type=\"WriteMemberCard\"><RequestID>7</RequestID>"
                          u"<CardNo>8800123</CardNo><Pwd>***</Pwd><Pwd2>***</Pwd2>"
                          u"</MemberRequest>")));
  ExpectNoSecretInLog();
}

// The handler takes only "type" for the operation, so these get no reply; their passwords stay
// out of the log all the same.
TEST_F(MemberMessageHandlerTest, AWriteNamedByTypeInAnotherCaseIsNotLoggedInClear) {
  for (const char16_t* name : {u"Type", u"TYPE"}) {
    std::u16string request = WriteRequest();
    request.replace(request.find(u"type"), 4, name);
    Handle(request);
  }
  EXPECT_EQ(connection_.writes, 0);
  EXPECT_TRUE(device_.calls.empty());
  ASSERT_EQ(Log().size(), 2u);
  std::string masked = kMaskedWrite;
  EXPECT_EQ(Log()[0], Received(masked.replace(masked.find("type"), 4, "Type")));
  ExpectNoSecretInLog();
}

TEST(LoggedRequestTest, CutsOutTheContentsOfPositionsTwoToFourOfAWrite) {
  static const struct {
    const char* request;
    const char* logged;
  } cases[] = {
      {R"(<r type="WriteMemberCard"><a>x</a><b>1</b><c>pw</c><d>pw</d><e>pw</e><f>11</f></r>)",
       R"(<r type="WriteMemberCard"><a>x</a><b>1</b><c>***</c><d>***</d><e>***</e><f>11</f></r>)"},
      // An empty text shows as any other.
      {R"(<r type="WriteMemberCard"><a/><b/><c/><d x="1" /><e></e></r>)",
       R"(<r type="WriteMemberCard"><a/><b/><c>***</c><d x="1" >***</d><e>***</e></r>)"},
      // Whatever the element holds goes: markup, sections, references.
      {R"(<r type="WriteMemberCard"><a/><b/><c><x>pw</x></c><d><![CDATA[p</d>w]]></d><e>&lt;pw&gt;</e></r>)",
       R"(<r type="WriteMemberCard"><a/><b/><c>***</c><d>***</d><e>***</e></r>)"},
      {R"(<r type="WriteMemberCard"><a/><b/><c>p<!-- </c> -->w</c><d>p<?x </d>?>w</d><e>p
w</e></r>)",
       R"(<r type="WriteMemberCard"><a/><b/><c>***</c><d>***</d><e>***</e></r>)"},
      // Comments, instructions and text between the children are no positions.
      {R"(<?xml version="1.0"?><!-- <r> --><r note="a>b" type=" WriteMemberCard"> <a/><!--<z>pw</z>--><?p <q>?>t<b k="/>">1</b>
<c>pw</c><d>pw</d></r>)",
       R"(<?xml version="1.0"?><!-- <r> --><r note="a>b" type=" WriteMemberCard"> <a/><!--<z>pw</z>--><?p <q>?>t<b k="/>">1</b>
<c>***</c><d>***</d></r>)"},
      // Missing positions: what is there is masked.
      {R"(<r type="WriteMemberCard"><a/><b>1</b><c>pw</c></r>)",
       R"(<r type="WriteMemberCard"><a/><b>1</b><c>***</c></r>)"},
      // Other requests are logged as received.
      {R"(<r type="ReadMemberCard"><a/><b>1</b><c>pw</c></r>)",
       R"(<r type="ReadMemberCard"><a/><b>1</b><c>pw</c></r>)"},
      {R"(<r type="writemembercard"><a/><b>1</b><c>pw</c></r>)",
       R"(<r type="writemembercard"><a/><b>1</b><c>pw</c></r>)"},
      // A write named by an attribute "type" in any letter case: no write to the handler, but
      // the password is there all the same.
      {R"(<r Type="WriteMemberCard"><a/><b>1</b><c>pw</c><d>pw</d><e>pw</e></r>)",
       R"(<r Type="WriteMemberCard"><a/><b>1</b><c>***</c><d>***</d><e>***</e></r>)"},
      {R"(<r TYPE=" WriteMemberCard "><a/><b>1</b><c>pw</c></r>)",
       R"(<r TYPE=" WriteMemberCard "><a/><b>1</b><c>***</c></r>)"},
      {R"(<r type="ReadMemberCard" tYPe="WriteMemberCard"><a/><b>1</b><c>pw</c></r>)",
       R"(<r type="ReadMemberCard" tYPe="WriteMemberCard"><a/><b>1</b><c>***</c></r>)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoggedRequest(DecodeRequest(c.request), MemberLogRule()), Gbk(c.logged)) << c.request;
  }
}

TEST(LoggedRequestTest, ChineseNamesAndTextsAreCutByCharacters) {
  const std::u16string request =
      u"<请求 type=\"WriteMemberCard\"><甲/><卡号>卡１</卡号><密>密码</密>"
      u"<乙>]]></乙><丙/></请求>";
  EXPECT_EQ(LoggedRequest(request, MemberLogRule()),
            Gbk("<请求 type=\"WriteMemberCard\"><甲/><卡号>卡１</卡号><密>***</密><乙>***</乙>"
                "<丙>***</丙></请求>"));
}

TEST(LoggedRequestTest, TextThatDoesNotParseShowsOnlyItsLength) {
  for (const char* request : {
           R"(<r type="WriteMemberCard"><a/><b>1</b><c>pw</c><d>pw</d><e>pw</e>)",
           R"(<r type="WriteMemberCard"><a/><b>1</b><c>pw</d></r>)",
           "pw",
           R"(<x/><r type="WriteMemberCard"><a/><b>1</b><c>pw</c><d>pw</d><e>pw</e></r>)",
           R"(<r type="WriteMemberCard"><a/><b>1</b><c>pw</c><d>pw</d><e>pw</e></r>pw)",
       }) {
    EXPECT_EQ(LoggedRequest(DecodeRequest(request), MemberLogRule()),
              Gbk("（无法解析的消息，共") + std::to_string(std::string_view(request).size()) +
                  Gbk("字节，内容不记录）"))
        << request;
  }
}

TEST(ReadWholeNumberTest, TheIntegerReadingWithBlanksAround) {
  static const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"11", 11},  {"-1", -1},         {" 11 ", 11},  {"\t11\r\n", 11},
      {"0xB", 11}, {"$b", 11},         {"+01", 1},    {"-2147483648", INT32_MIN},
      {"", {}},    {" ", {}},          {"abc", {}},   {"11.0", {}},
      {"1 1", {}}, {"2147483648", {}}, {"11abc", {}}, {"--1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

// A value of the reply, from the request or from the card, stays text inside its own element:
// "&", "<" and ">" become references.
TEST_F(MemberMessageHandlerTest, MarkupInRepliedValuesIsEscaped) {
  // The card number comes back from the request, where the front desk sent it as references.
  Handle(u"<r type=\"WriteMemberCard\"><a/><b>&lt;b&gt;&amp;&lt;/b&gt;</b><c/><d/><e/></r>");
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0].cardNo, "<b>&</b>");
  EXPECT_EQ(connection_.written, MemberReply({"200", "写卡成功", "&lt;b&gt;&amp;&lt;/b&gt;"}));

  // What a card hands out: every output but the card number, which keeps letters and digits.
  FakeMember card;
  card.readResult = true;
  card.readCardNo = "<1&2>";
  card.readExpireDate = "2030<12>31";
  card.readName = Gbk("张<三>&");
  card.readScore = "</Score><Score>9";
  card.readPassword = "a&b";
  FakeConnection connection;
  TMemberMessageHandler(&card, log_).HandleMessage(connection, NoClient(), ReadRequest());
  EXPECT_EQ(connection.written,
            MemberReply({"200", "读卡成功", "12", "2030&lt;12&gt;31", "张&lt;三&gt;&amp;",
                         "&lt;/Score&gt;&lt;Score&gt;9", "a&amp;b"}));
}

// The reply's every value, one at a time, with and without markup.
TEST(MemberResponseTest, MarkupInEveryValueIsEscapedAndPlainValuesStayAsTheyAre) {
  static const struct {
    std::string value;
    std::string text;
  } values[] = {
      {"8800123", "8800123"},
      {Gbk("张三"), Gbk("张三")},
      {"<b>&</b>", "&lt;b&gt;&amp;&lt;/b&gt;"},
      {"&amp;", "&amp;amp;"},
  };
  std::string member::TResponse::*const fields[] = {
      &member::TResponse::RequestID,     &member::TResponse::ResultCode,
      &member::TResponse::ResultMessage, &member::TResponse::CardNo,
      &member::TResponse::ExpireDate,    &member::TResponse::GuestName,
      &member::TResponse::Score,         &member::TResponse::Password};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::to_string(i) + ": " + Utf8FromGbk(v.value));
      member::TResponse response;
      response.*fields[i] = v.value;
      member::TResponse expected;
      expected.*fields[i] = v.text;
      // The expected text joins the pieces by hand, with the value already escaped.
      std::string joined = "<DoorResponse>";
      const char* const names[] = {"RequestID",  "ResultCode", "ResultMessage", "CardNo",
                                   "ExpireDate", "GuestName",  "Score",         "Password"};
      for (std::size_t j = 0; j < std::size(fields); ++j) {
        joined += std::string("<") + names[j] + ">" + expected.*fields[j] + "</" + names[j] + ">";
      }
      EXPECT_EQ(response.ToXml(), joined + "</DoorResponse>");
    }
  }
}

TEST(CleanCardNoTest, KeepsTheAsciiLettersAndDigitsAndDropsEveryDoubleByteCharacter) {
  static const struct {
    std::string gbk;
    const char* cleaned;
  } cases[] = {
      {"12-34 AB", "1234AB"},
      {"az09AZ", "az09AZ"},
      {"\t1_2.3/4\r\n", "1234"},
      {Gbk("卡号：８８00１"), "00"},  // full-width digits are double-byte characters
      // 0x81 0x41 is one character whose second byte reads as "A".
      {"1\x81\x41"
       "2\x8F\x7A"
       "3",
       "123"},
      {"\x80"
       "9\xFF",
       "9"},
      // A lead byte before a byte that cannot follow it stands alone.
      {"\x81"
       "5",
       "5"},
      {"7\x81", "7"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanCardNo(c.gbk), c.cleaned) << Utf8FromGbk(c.gbk);
}

}  // namespace
}  // namespace vireo::test
