#include "police/PoliceMessageHandler.h"

#include <string_view>
#include <vector>

#include "net/Activity.h"
#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::size_t kShownIdCharacters = 4;

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// The start of every character of a GBK text.
std::vector<std::size_t> CharacterStarts(std::string_view gbk) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    starts.push_back(i);
    if (IsGbkLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size()) ++i;
  }
  return starts;
}

std::string Hidden(const std::string& text) { return text.empty() ? text : "***"; }

}  // namespace

TGuest LoggedGuest(const TGuest& guest) {
  TGuest logged = guest;
  const std::vector<std::size_t> starts = CharacterStarts(guest.IdCardNo);
  if (starts.size() > kShownIdCharacters) {
    const std::size_t hidden = starts.size() - kShownIdCharacters;
    logged.IdCardNo = std::string(hidden, '*') + guest.IdCardNo.substr(starts[hidden]);
  }
  logged.Name = Hidden(guest.Name);
  logged.Address = Hidden(guest.Address);
  logged.Birthday = Hidden(guest.Birthday);
  return logged;
}

TPoliceMessageHandler::TPoliceMessageHandler(TBasePolice* device, TLogFile& log, bool logGuestData,
                                             ClientTurnLock* deviceTurns)
    : device_(device), log_(log), logGuestData_(logGuestData), deviceTurns_(deviceTurns) {}

void TPoliceMessageHandler::HandleMessage(Connection& connection, const RequestContext& context,
                                          const std::u16string& text) {
  static const std::string kReceived = Gbk("收到消息: ");
  log_.WriteLog(kReceived + "\r\n" + GbkFromUnicode(text));
  NoteActivity(context, kReadIdCardOperation);
  std::unique_ptr<TGuest> guest =
      device_ != nullptr ? InTurn(deviceTurns_, context, [this] { return device_->ReadGuest(); })
                         : nullptr;
  // The window shows the kind of card and the ID number as the masked log does: its last four
  // characters.
  NoteActivity(
      context, kReadIdCardOperation, guest ? ActivityResult::Success : ActivityResult::Failure,
      guest ? CardKindName(guest->Kind) + " " + LoggedGuest(*guest).IdCardNo : std::string());
  SendResponse(connection, std::move(guest));
}

void TPoliceMessageHandler::SendResponse(Connection& connection, std::unique_ptr<TGuest> guest) {
  static const std::string kReplied = Gbk("返回结果: ");
  const std::string reply = guest ? "<PoliceResponse>" + GuestToXml(*guest) + "</PoliceResponse>"
                                  : "<PoliceResponse></PoliceResponse>";
  if (!guest) {
    log_.WriteLog(kReplied + "\r\n" + reply);
  } else {
    const std::string masked = kReplied + "\r\n" + "<PoliceResponse>" +
                               GuestToXml(LoggedGuest(*guest)) + "</PoliceResponse>";
    // The journal's copy is masked whatever the daily log keeps.
    log_.WriteLog(logGuestData_ ? kReplied + "\r\n" + reply : masked, masked);
  }
  WriteReply(connection, reply);
}

}  // namespace vireo
