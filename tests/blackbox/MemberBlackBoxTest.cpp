// The installed member-card program with the simulated encoder, driven over loopback TCP as a
// front desk drives it; what reached the encoder is read from its trace, what was kept from the
// log.

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BlackBoxSupport.h"
#include "MemberReply.h"
#include "TcpClient.h"

namespace vireo::test {
namespace {

// The listener's line for a request whose handler ended in an error.
constexpr const char* kFailed = "客户端 127.0.0.1 的请求处理出错：";

namespace fs = std::filesystem;

const char kProgram[] = "MemberInterface";

// A WriteMemberCard request in UTF-8 with its zero byte: position 0, the card number, the three
// texts that may carry the member's password and, when given, the channel.
std::string WriteRequest(const std::string& channel = "11",
                         const std::string& type = "WriteMemberCard") {
  std::string request = "<MemberRequest type=\"" + type +
                        "\"><RequestID>1</RequestID><CardNo>8800123</CardNo><Pwd>pw-one</Pwd>"
                        "<Pwd2>密码二</Pwd2><Pwd3>pw-three</Pwd3>";
  if (!channel.empty()) request += "<Channel>" + channel + "</Channel>";
  return request + "</MemberRequest>" + '\0';
}
const char* const kSecrets[] = {"pw-one", "密码二", "pw-three"};

std::string ReadRequest(const std::string& children = "<a/><ReadFlag>1</ReadFlag>",
                        const std::string& type = "ReadMemberCard") {
  return "<MemberRequest type=\"" + type + "\">" + children + "</MemberRequest>" + '\0';
}

class MemberBlackBoxTest : public ::testing::Test {
 protected:
  // Starts the program with `encoder` in the simulator's [Encoder]; waits until it answers.
  void Start(const std::string& encoder = "") {
    port_ = FreePort();
    installation_.WriteFile("Option.ini",
                            "[SysOption]\r\nMemberPortNo=" + std::to_string(port_) + "\r\n");
    SetEncoder(encoder);
    program_ = std::make_unique<Program>(installation_, kProgram);
    ASSERT_TRUE(WaitFor(*program_, [&] { return Answers(port_); }));
    // The listener's start line, which clients it lets in, comes before it answers; the tests
    // read the lines of the requests.
    NewLogEntries();
  }
  void SetEncoder(const std::string& encoder) const {
    installation_.WriteWorkFile("MemberSim.ini", "[Encoder]\n" + encoder);
  }
  void TearDown() override {
    if (program_) {
      EXPECT_TRUE(EndedNormally(program_->End(SIGTERM)));
    }
  }

  std::string Send(const std::string& request) const { return Exchange(port_, request); }
  std::vector<std::string> Trace() const {
    return FileLines(installation_.Work() / "MemberSim.trace");
  }
  // The log entries written since the last call.
  std::vector<std::string> NewLogEntries() {
    std::vector<std::string> entries = installation_.LogEntryTexts();
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(logSeen_));
    logSeen_ += entries.size();
    return entries;
  }

  TempDir root_;
  const Installation installation_{root_, "app"};
  std::uint16_t port_ = 0;
  std::unique_ptr<Program> program_;
  std::size_t logSeen_ = 0;
};

TEST_F(MemberBlackBoxTest, AWriteHandsOverItsTextsAndChannelAndEchoesTheCardNumber) {
  Start();
  EXPECT_EQ(Send(WriteRequest()), MemberReply({"200", "写卡成功", "8800123"}));
  SetEncoder("WriteResult=0\n");
  EXPECT_EQ(Send(WriteRequest("")), MemberReply({"500", "写卡失败", "8800123"}));
  EXPECT_EQ(Trace(),
            (std::vector<std::string>{"WriteCard|8800123|pw-one|密码二|pw-three|11 -> 1",
                                      "WriteCard|8800123|pw-one|密码二|pw-three|-1 -> 0"}));
}

// The card number comes back in the reply: sent as references, it arrives at the encoder as its
// characters and goes back as references, never as markup of the reply.
TEST_F(MemberBlackBoxTest, ACardNumberWithMarkupIsEchoedAsText) {
  Start();
  const std::string request =
      "<r type=\"WriteMemberCard\"><a/><b>&lt;b&gt;&amp;&lt;/b&gt;</b><c/><d/><e/></r>";
  EXPECT_EQ(Send(request + '\0'), MemberReply({"200", "写卡成功", "&lt;b&gt;&amp;&lt;/b&gt;"}));
  ASSERT_EQ(Trace().size(), 1u);
  EXPECT_EQ(Trace()[0].rfind("WriteCard|<b>&</b>|", 0), 0u) << Trace()[0];
}

TEST_F(MemberBlackBoxTest, AReadHandsOverItsFlagAndChannel) {
  Start();
  const std::string children[] = {
      "<a/><ReadFlag>0</ReadFlag>",
      "<a/><ReadFlag>1</ReadFlag><Channel>11</Channel>",
      "<a/><ReadFlag>1</ReadFlag><Channel>alliance</Channel>",
  };
  for (const std::string& request : children) {
    EXPECT_EQ(Send(ReadRequest(request)), MemberReply({"200", "读卡成功"}));
  }
  EXPECT_EQ(Trace(), (std::vector<std::string>{"ReadCard|0|-1 -> 1", "ReadCard|1|11 -> 1",
                                               "ReadCard|1|-1 -> 1"}));
}

TEST_F(MemberBlackBoxTest, AReadAnswersTheCleanedCardNumberAndTheDevicesOutputs) {
  Start("CardNo=12-34 AB\nPassword=654321\nExpireDate=2030-12-31\nName=张三\nScore=1500\n");
  EXPECT_EQ(Send(ReadRequest()),
            MemberReply({"200", "读卡成功", "1234AB", "2030-12-31", "张三", "1500", "654321"}));
  const std::vector<std::string> log = NewLogEntries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "读卡成功，卡号为：1234AB");

  // An empty value and an absent key both answer empty; a failed read answers nothing it read.
  SetEncoder("CardNo=\nPassword=\n");
  EXPECT_EQ(Send(ReadRequest()), MemberReply({"200", "读卡成功"}));
  SetEncoder("ReadResult=0\nCardNo=1\nPassword=654321\nName=张三\n");
  EXPECT_EQ(Send(ReadRequest()), MemberReply({"500", "读卡失败"}));
  EXPECT_EQ(NewLogEntries().back(), "读卡失败");
}

TEST_F(MemberBlackBoxTest, TypeIsTrimmedAndALowerCaseTypeGetsNoReply) {
  Start();
  EXPECT_EQ(Send(ReadRequest("<a/><b>1</b>", " \tReadMemberCard ")),
            MemberReply({"200", "读卡成功"}));
  NewLogEntries();
  const std::string lower = ReadRequest("<a/><b>1</b>", "readmembercard");
  EXPECT_EQ(Send(lower), "");
  EXPECT_EQ(NewLogEntries(),
            std::vector<std::string>{"收到消息: \r\n" + lower.substr(0, lower.size() - 1)});
  EXPECT_EQ(Trace().size(), 1u);
}

TEST_F(MemberBlackBoxTest, WithoutAPlugInEveryOperationFailsAndTheLogSaysWhy) {
  fs::remove(installation_.Folder() / "libmemberdevice.so");
  Start();
  EXPECT_EQ(Send(WriteRequest()), MemberReply({"500", "写卡失败", "8800123"}));
  EXPECT_EQ(Send(ReadRequest()), MemberReply({"500", "读卡失败"}));
  const std::vector<std::string> log = installation_.LogEntryTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.front().find("libmemberdevice.so"), std::string::npos) << log.front();
  EXPECT_EQ(log.back(), "读卡失败");
}

TEST_F(MemberBlackBoxTest, AnEmptyRequestGetsNoReplyAndOnlyTheReceivedLine) {
  Start();
  NewLogEntries();
  EXPECT_EQ(Send(std::string(1, '\0')), "");
  EXPECT_EQ(NewLogEntries(),
            (std::vector<std::string>{"收到消息: \r\n",
                                      kFailed + std::string("no root element；连接已关闭")}));
  // The server goes on serving.
  EXPECT_EQ(Send(ReadRequest()), MemberReply({"200", "读卡成功"}));
}

TEST_F(MemberBlackBoxTest, AWriteRequestsPasswordTextsNeverReachTheLog) {
  Start();
  EXPECT_EQ(Send(WriteRequest()), MemberReply({"200", "写卡成功", "8800123"}));
  EXPECT_EQ(NewLogEntries(),
            (std::vector<std::string>{
                "收到消息: \r\n<MemberRequest type=\"WriteMemberCard\"><RequestID>1</RequestID>"
                "<CardNo>8800123</CardNo><Pwd>***</Pwd><Pwd2>***</Pwd2><Pwd3>***</Pwd3>"
                "<Channel>11</Channel></MemberRequest>",
                "写卡成功,卡号为:8800123"}));
  // One that fails for its missing position 4, and one that does not parse.
  std::string fourChildren = WriteRequest("");
  fourChildren.erase(fourChildren.find("<Pwd3>"), std::string("<Pwd3>pw-three</Pwd3>").size());
  EXPECT_EQ(Send(fourChildren), "");
  const std::string cut = WriteRequest().substr(0, WriteRequest().find("<Channel>"));
  EXPECT_EQ(Send(cut + '\0'), "");
  const std::vector<std::string> failed = NewLogEntries();
  ASSERT_EQ(failed.size(), 4u);
  EXPECT_EQ(failed[0],
            "收到消息: \r\n<MemberRequest type=\"WriteMemberCard\"><RequestID>1</RequestID>"
            "<CardNo>8800123</CardNo><Pwd>***</Pwd><Pwd2>***</Pwd2></MemberRequest>");
  EXPECT_EQ(failed[1], kFailed + std::string("WriteMemberCard 请求应有第 0 到 4 个子元素，只收到 4 "
                                             "个；连接已关闭"));
  EXPECT_EQ(failed[2].rfind("收到消息: \r\n", 0), 0u) << failed[2];
  EXPECT_EQ(failed[3].rfind(kFailed, 0), 0u) << failed[3];

  EXPECT_EQ(Trace().size(), 1u);
  const std::string log = installation_.Log();
  for (const char* secret : kSecrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A write behind another root, or with text after its root, is not the one document a request
// is: it gets no reply, reaches no encoder and leaves only its length in the log.
TEST_F(MemberBlackBoxTest, TextThatIsNotOneDocumentGetsNoReplyAndKeepsItsPasswordsOutOfTheLog) {
  Start();
  NewLogEntries();
  const std::string write = WriteRequest();
  const std::string body = write.substr(0, write.size() - 1);
  for (const std::string& request :
       {"<x/>" + body, body + "<x/>", body + "trailing", body + "<![CDATA[pw-one]]>"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Send(request + '\0'), "");
    // The length in GBK bytes: 密码二 is three bytes shorter there than in UTF-8.
    const std::vector<std::string> entries = NewLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "收到消息: \r\n（无法解析的消息，共" +
                              std::to_string(request.size() - 3) + "字节，内容不记录）");
    // The reader's own words for what is wrong, never the request's text.
    EXPECT_EQ(entries[1].rfind(kFailed, 0), 0u) << entries[1];
  }
  EXPECT_TRUE(Trace().empty());
  const std::string log = installation_.Log();
  for (const char* secret : kSecrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// Character references, CDATA and comments inside a text reach the encoder as the characters
// they stand for, in GBK.
TEST_F(MemberBlackBoxTest, TextsReachTheEncoderAsTheCharactersTheyName) {
  Start();
  EXPECT_EQ(Send("<MemberRequest type=\"WriteMemberCard\"><a/><b>88<!-- x -->00<![CDATA[123]]></b>"
                 "<c>&#x4E2D;&#25991;</c><d>&lt;&amp;&gt;</d><e>p<i>w</i></e><f>1<?p?>1</f>"
                 "</MemberRequest>" +
                 std::string(1, '\0')),
            MemberReply({"200", "写卡成功", "8800123"}));
  EXPECT_EQ(Trace(), std::vector<std::string>{"WriteCard|8800123|中文|<&>|pw|11 -> 1"});
}

}  // namespace
}  // namespace vireo::test
