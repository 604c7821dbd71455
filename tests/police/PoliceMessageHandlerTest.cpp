/*
 * Drives TPoliceMessageHandler in memory: a fake device supplies the guests, a fake connection
 * collects the reply bytes, and a real log file in a temporary directory is read back. One request
 * passes from the received log entry through the device read and the conversion to XML to the
 * written reply and its own log entry. The tests check both ends of that path, so a step that is
 * skipped, repeated or run after an error shows up as a wrong entry or write count. LoggedGuest,
 * which masks a guest for logging, is also tested directly.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

#include "PoliceTestSupport.h"
#include "SampleGuest.h"
#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

// Answers each read with the next of its queued answers: a guest, none, or an error.
class FakePolice : public TBasePolice {
 public:
  using Answer = std::function<std::unique_ptr<TGuest>()>;
  void ShowOption() override {}
  std::unique_ptr<TGuest> ReadGuest() override {
    // Counted before the queue is looked at, so a read that finds no answer counts too.
    ++reads;
    if (answers.empty()) return nullptr;
    const Answer answer = std::move(answers.front());
    // Removed before it is called, so an answer that throws is still used up and the next read
    // gets the next one.
    answers.pop_front();
    return answer();
  }
  std::deque<Answer> answers;
  int reads = 0;
};

class FakeConnection : public Connection {
 public:
  // Counts the attempt first and then fails or stores. A failed write therefore shows in writes
  // but leaves written empty.
  void Write(std::string_view bytes) override {
    ++writes;
    if (fails) throw std::runtime_error("connection reset by peer");
    written.append(bytes);
  }
  std::string written;
  int writes = 0;
  bool fails = false;
};

// The lambda keeps its own copy of the guest and builds a new object on each call. std::function
// needs a copyable target, so a ready-made unique_ptr could not be captured instead.
FakePolice::Answer Guest(const TGuest& guest = SampleGuest()) {
  return [guest] { return std::make_unique<TGuest>(guest); };
}

constexpr std::string_view kEmptyReply = "<PoliceResponse></PoliceResponse>";

class PoliceMessageHandlerTest : public ::testing::Test {
 protected:
  // Builds a new handler for each request, so only the device, the log and the connection carry
  // over between calls. The handler's third argument is left at its default, under which the guest
  // is logged in full.
  void Handle(const std::u16string& request, TBasePolice* device) {
    TPoliceMessageHandler handler(device, log_);
    handler.HandleMessage(connection_, NoClient(), request);
  }
  void Handle(const std::u16string& request) { Handle(request, &device_); }
  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }

  // Declared before log_, whose path is built from it; members are initialized in this order and
  // destroyed in reverse.
  const TempDir dir_;
  TLogFile log_{dir_ / "police.LOG"};
  FakePolice device_;
  FakeConnection connection_;
};

TEST_F(PoliceMessageHandlerTest, GuestIsRepliedInUtf8AndLoggedInGbk) {
  device_.answers.push_back(Guest());
  Handle(u"<PoliceRequest/>");
  const std::string reply = "<PoliceResponse>" + GuestToXml(SampleGuest()) + "</PoliceResponse>";
  // The zero byte ends the message on the wire and is absent from the log. One write must carry
  // both the text and the terminator.
  EXPECT_EQ(connection_.written, Utf8FromGbk(reply) + std::string(1, '\0'));
  // The expected reply comes from GuestToXml and Utf8FromGbk themselves, so this literal checks
  // the encoding independently of them.
  EXPECT_NE(connection_.written.find("<Name>李晓明</Name>"), std::string::npos);
  EXPECT_EQ(connection_.writes, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{Gbk("收到消息: ") + "\r\n<PoliceRequest/>",
                                             Gbk("返回结果: ") + "\r\n" + reply}));
}

// With LogGuestData=0 the log keeps the ID number's last four characters and neither name,
// address nor birthday; the front desk gets everything.
TEST_F(PoliceMessageHandlerTest, WithoutGuestDataInTheLogTheReplyIsLoggedMasked) {
  device_.answers.push_back(Guest());
  // The second read yields no guest, which shows that the empty reply is logged unchanged when
  // masking is on.
  device_.answers.push_back([]() -> std::unique_ptr<TGuest> { return nullptr; });
  TPoliceMessageHandler handler(&device_, log_, false);
  handler.HandleMessage(connection_, NoClient(), u"<PoliceRequest/>");
  const std::string reply = "<PoliceResponse>" + GuestToXml(SampleGuest()) + "</PoliceResponse>";
  EXPECT_EQ(connection_.written, Utf8FromGbk(reply) + std::string(1, '\0'));

  TGuest logged = SampleGuest();
  // The number has 18 characters: 14 become asterisks and the last 4 stay.
  logged.IdCardNo = "**************877X";
  logged.Name = "***";
  logged.Address = "***";
  logged.Birthday = "***";
  handler.HandleMessage(connection_, NoClient(), u"<PoliceRequest/>");
  EXPECT_EQ(Log(),
            (std::vector<std::string>{Gbk("收到消息: ") + "\r\n<PoliceRequest/>",
                                      Gbk("返回结果: ") + "\r\n<PoliceResponse>" +
                                          GuestToXml(logged) + "</PoliceResponse>",
                                      Gbk("收到消息: ") + "\r\n<PoliceRequest/>",
                                      Gbk("返回结果: ") + "\r\n" + std::string(kEmptyReply)}));
  // Searches the raw bytes of the whole file, so the name would be found outside the parsed
  // entries too.
  EXPECT_EQ(ReadFileBytes(log_.FileName()).find(SampleGuest().Name), std::string::npos);
}

// The journal's copy of the log shows the guest masked, whatever the daily log keeps.
TEST_F(PoliceMessageHandlerTest, TheJournalShowsTheGuestMasked) {
  const TGuest guest = SampleGuest();
  for (const bool logGuestData : {true, false}) {
    SCOPED_TRACE(logGuestData);
    MirroredLog mirrored("police.LOG");
    device_.answers.push_back(Guest(guest));
    TPoliceMessageHandler handler(&device_, mirrored.log, logGuestData);
    handler.HandleMessage(connection_, NoClient(), u"<PoliceRequest/>");

    const std::string journal = mirrored.journal.Text();
    // The journal is UTF-8 and the guest's fields are GBK. Without the conversion a leaked Chinese
    // name would not match and the check would pass wrongly.
    for (const std::string& field : {guest.Name, guest.Address, guest.IdCardNo}) {
      EXPECT_EQ(journal.find(Utf8FromGbk(field)), std::string::npos) << journal;
    }
    // Requires the masked guest to be present; otherwise an empty journal would satisfy the checks
    // above.
    EXPECT_NE(journal.find(Utf8FromGbk(GuestToXml(LoggedGuest(guest)))), std::string::npos)
        << journal;
    EXPECT_EQ(mirrored.FileText().find(guest.Name) != std::string::npos, logGuestData);
  }
}

// A number of four characters or fewer stays whole, while "12345" becomes "*2345". An empty name
// or address stays empty instead of turning into "***". The last row has four Chinese characters
// of two GBK bytes each, which must give four asterisks, not eight.
TEST(LoggedGuestTest, HidesAllButTheLastFourCharactersOfTheNumberAndNameAddressAndBirthday) {
  static const struct {
    const char* idCardNo;  // UTF-8
    const char* name;
    const char* address;
    const char* loggedIdCardNo;
    const char* loggedName;
    const char* loggedAddress;
  } cases[] = {
      {"11010119900307877X", "李晓明", "北京", "**************877X", "***", "***"},
      {"12345", "<b>", "x", "*2345", "***", "***"},
      {"1234", "", "", "1234", "", ""},
      {"", "", "", "", "", ""},
      {"护照号码AB12", "JOHN SMITH", "x", "****AB12", "***", "***"},  // characters, not bytes
  };
  for (const auto& c : cases) {
    // Starts from the full sample so that the birthday is there to be hidden and the nationality
    // there to be kept.
    TGuest guest = SampleGuest();
    guest.IdCardNo = Gbk(c.idCardNo);
    guest.Name = Gbk(c.name);
    guest.Address = Gbk(c.address);
    const TGuest logged = LoggedGuest(guest);
    EXPECT_EQ(logged.IdCardNo, Gbk(c.loggedIdCardNo)) << c.idCardNo;
    EXPECT_EQ(logged.Name, Gbk(c.loggedName)) << c.idCardNo;
    EXPECT_EQ(logged.Address, Gbk(c.loggedAddress)) << c.idCardNo;
    EXPECT_EQ(logged.Birthday, "***");
    EXPECT_EQ(logged.Nationality, guest.Nationality);
  }
}

// Every kind of card is logged as the resident card is: the number's last four characters, no
// birthday, and the address hidden where the card has one (a foreign card has none).
TEST(LoggedGuestTest, EveryKindOfCardIsMaskedAlike) {
  static const struct {
    CardKind kind;
    const char* idCardNo;
    const char* address;
    const char* countryCode;
    const char* loggedIdCardNo;
    const char* loggedAddress;
  } cases[] = {
      {CardKind::Permit, "810000199208150020", "深圳", "HKG", "**************0020", "***"},
      {CardKind::Foreign2017, "USA110079031501", "", "USA", "***********1501", ""},
      {CardKind::Foreign2023, "932684198506200028", "", "ESP", "**************0028", ""},
  };
  for (const auto& c : cases) {
    TGuest guest = SampleGuest();
    guest.Kind = c.kind;
    guest.IdCardTypeID = 14;
    guest.IdCardNo = c.idCardNo;
    guest.Address = Gbk(c.address);
    guest.CountryCode = c.countryCode;
    const TGuest logged = LoggedGuest(guest);
    EXPECT_EQ(logged.IdCardNo, c.loggedIdCardNo);
    EXPECT_EQ(logged.Address, Gbk(c.loggedAddress));
    EXPECT_EQ(logged.Birthday, "***");
    EXPECT_EQ(logged.CountryCode, c.countryCode);
    EXPECT_EQ(logged.Kind, c.kind);
    EXPECT_EQ(logged.IdCardTypeID, 14);
  }
}

TEST_F(PoliceMessageHandlerTest, EveryRequestReadsOnceWhateverItSays) {
  static const std::u16string requests[] = {u"", u"not xml", u"<PoliceRequest type=\"x\"/>",
                                            u"查询旅客", u"\U0001F600"};
  for (const auto& request : requests) {
    device_.answers.push_back(Guest());
    Handle(request);
  }
  EXPECT_EQ(device_.reads, static_cast<int>(std::size(requests)));
  const auto log = Log();
  // Stops here if the count is wrong, because the loop below indexes two entries per request: 2 *
  // i for the message and 2 * i + 1 for its reply.
  ASSERT_EQ(log.size(), 2 * std::size(requests));
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    EXPECT_EQ(log[2 * i], Gbk("收到消息: ") + "\r\n" + GbkFromUnicode(requests[i]));
    // rfind with position 0 matches only at the start, so this tests a prefix: the reply must open
    // with a guest, whatever follows.
    EXPECT_EQ(log[2 * i + 1].rfind(Gbk("返回结果: ") + "\r\n<PoliceResponse><Guest>", 0), 0u);
  }
}

TEST_F(PoliceMessageHandlerTest, NoGuestGivesTheEmptyReply) {
  FakePolice::Answer none = [] { return std::unique_ptr<TGuest>(); };
  device_.answers.push_back(none);
  Handle(u"x");
  // The length is given because construction from a plain literal would stop at the zero byte: 16
  // + 17 characters of tags and the terminator make 34.
  EXPECT_EQ(connection_.written, std::string("<PoliceResponse></PoliceResponse>\0", 34));
  EXPECT_EQ(Log().back(), Gbk("返回结果: ") + "\r\n" + std::string(kEmptyReply));
}

// A null device is a permitted argument: the request and the empty reply are both logged as if no
// card had been found.
TEST_F(PoliceMessageHandlerTest, MissingDeviceGivesTheEmptyReply) {
  Handle(u"x", nullptr);
  EXPECT_EQ(connection_.written, std::string(kEmptyReply) + '\0');
  EXPECT_EQ(Log().size(), 2u);
}

// The first two answers fail inside the read. The third returns a guest whose empty GenderID makes
// the XML conversion throw. In each case the exception leaves HandleMessage, and the received
// entry, written before the read, is the only trace.
TEST_F(PoliceMessageHandlerTest, ErrorDuringTheReadOrTheXmlSendsAndLogsNothingMore) {
  TGuest noGender = SampleGuest();
  noGender.GenderID = "";
  const FakePolice::Answer answers[] = {
      []() -> std::unique_ptr<TGuest> { throw ConvertError("'ab' is not a valid integer value"); },
      []() -> std::unique_ptr<TGuest> { throw std::runtime_error("cannot open wz.txt"); },
      Guest(noGender),
  };
  // Queued in the order of the requests a, b and c, which the expected exception types below rely
  // on.
  for (const auto& answer : answers) device_.answers.push_back(answer);
  EXPECT_THROW(Handle(u"a"), ConvertError);
  EXPECT_THROW(Handle(u"b"), std::runtime_error);
  EXPECT_THROW(Handle(u"c"), ConvertError);
  EXPECT_EQ(connection_.writes, 0);
  const std::string received = Gbk("收到消息: ") + "\r\n";
  EXPECT_EQ(Log(), (std::vector<std::string>{received + "a", received + "b", received + "c"}));
}

// The write error stays inside the handler, unlike a read error. There is one attempt with no
// retry, and the log still holds both the request and the reply.
TEST_F(PoliceMessageHandlerTest, FailedWriteIsDropped) {
  connection_.fails = true;
  EXPECT_NO_THROW(Handle(u"x"));
  EXPECT_EQ(connection_.writes, 1);
  EXPECT_EQ(Log().size(), 2u);
}

}  // namespace
}  // namespace vireo::test
