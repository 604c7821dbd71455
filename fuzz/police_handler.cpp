// The police request handler with a fake reader, a log in a temporary folder and a fake
// connection: whatever the request and whatever the reader answers, one read, and either the
// police reply once or, after an error, nothing.
//
// Input: byte 0 the reader's answer (modulo 3: no guest, a guest, an error); then the request up
// to the first zero byte; after it the guest's fields in their order, split at the bytes 0x1F.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FakeDoorlock.h"
#include "FuzzSupport.h"
#include "police/PoliceMessageHandler.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::fuzz {
namespace {

enum class Answer { NoGuest, Guest, Error };

class FuzzPolice : public TBasePolice {
 public:
  void ShowOption() override {}
  std::unique_ptr<TGuest> ReadGuest() override {
    ++reads;
    if (answer == Answer::Error) throw ConvertError("'x' is not a valid integer value");
    return answer == Answer::Guest ? std::make_unique<TGuest>(guest) : nullptr;
  }
  Answer answer = Answer::NoGuest;
  TGuest guest;
  int reads = 0;
};

TGuest GuestFrom(std::string_view fields) {
  TGuest guest;
  std::string* const order[] = {
      &guest.RoomNo,   &guest.EnterTime,   &guest.IdCardNo,     &guest.Name,    &guest.Nationality,
      &guest.GenderID, &guest.CountryCode, &guest.ProvinceCode, &guest.Address, &guest.Birthday};
  for (std::string* field : order) {
    const std::size_t end = fields.find('\x1F');
    field->assign(fields.substr(0, end));
    fields.remove_prefix(end == std::string_view::npos ? fields.size() : end + 1);
  }
  return guest;
}

bool GenderIsDecimal(const TGuest& guest) {
  try {
    DecimalStrToInt(guest.GenderID);
    return true;
  } catch (const ConvertError&) {
    return false;
  }
}

void CheckPoliceHandler(Input& input) {
  FuzzPolice police;
  police.answer = static_cast<Answer>(input.Take<std::uint8_t>() % 3);
  const std::u16string text = DecodeRequest(input.TakeRequest());
  police.guest = GuestFrom(input.Rest());

  TLogFile log(ScratchFolder() / "police.LOG");
  test::FakeConnection connection;
  bool failed = false;
  try {
    TPoliceMessageHandler(&police, log).HandleMessage(connection, NoClient(), text);
  } catch (const ConvertError&) {
    failed = true;
  }

  Require(police.reads == 1, "every request reads the card once");
  const bool replies = police.answer == Answer::NoGuest ||
                       (police.answer == Answer::Guest && GenderIsDecimal(police.guest));
  Require(failed != replies, "an error is the reader's or that of a gender that is no number");
  if (replies) {
    Require(connection.writes == 1, "one reply");
    Require(connection.written.rfind("<PoliceResponse>", 0) == 0 &&
                EndsWith(connection.written, std::string("</PoliceResponse>") + '\0'),
            "the reply is the police element and one zero byte");
    if (police.answer == Answer::NoGuest) {
      Require(connection.written == std::string("<PoliceResponse></PoliceResponse>") + '\0',
              "no guest gives the empty police reply");
    }
  } else {
    Require(connection.writes == 0, "no reply after an error");
  }
  const std::string after = LoggedAfterRequest(log.FileName(), text);
  if (replies) {
    const std::string replied = Gbk("返回结果: ") + "\r\n<PoliceResponse>";
    Require(after.size() >= kLogStamp + replied.size() &&
                after.substr(kLogStamp, replied.size()) == replied &&
                EndsWith(after, "</PoliceResponse>\r\n"),
            "the reply is logged after the request");
  } else {
    Require(after.empty(), "nothing is logged after an error");
  }
  std::filesystem::remove(log.FileName());
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  vireo::fuzz::CheckPoliceHandler(input);
  return 0;
}
