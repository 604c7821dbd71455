#include "member/MemberMessageHandler.h"

#include <exception>
#include <optional>
#include <vector>

#include "member/BaseMember.h"
#include "net/Activity.h"
#include "request/MaskedRequest.h"
#include "request/RequestDocument.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::int32_t kNoChannel = -1;

// Positions of a WriteMemberCard request: 0 to 4 must be there, 2 to 4 are never logged.
constexpr std::size_t kWriteTexts = 5;
constexpr std::size_t kWriteChannel = 5;
constexpr std::size_t kReadFlag = 1;
constexpr std::size_t kReadChannel = 2;

const char kWrite[] = "WriteMemberCard";
const char kRead[] = "ReadMemberCard";

std::int32_t Channel(const RequestDocument& request, std::size_t position) {
  if (position >= request.ChildCount()) return kNoChannel;
  return ReadWholeNumber(request.ChildText(position)).value_or(kNoChannel);
}

}  // namespace

RequestLogRule MemberLogRule() {
  RequestLogRule rule;
  rule.Hidden = {2, 3, 4};
  rule.OnlyOfType = kWrite;
  return rule;
}

std::optional<std::int32_t> ReadWholeNumber(std::string_view text) {
  std::int32_t value = 0;
  if (!TryStrToInt(TrimControl(text), value)) return std::nullopt;
  return value;
}

std::string CleanCardNo(std::string_view gbk) {
  std::string cleaned;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte >= 0x81 && byte <= 0xFE) {
      // A lead byte takes its trail byte with it; a byte that cannot follow a lead stands alone.
      if (i + 1 < gbk.size()) {
        const auto trail = static_cast<unsigned char>(gbk[i + 1]);
        if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ++i;
      }
      continue;
    }
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z')) {
      cleaned.push_back(static_cast<char>(byte));
    }
  }
  return cleaned;
}

namespace member {

std::string TResponse::ToXml() const {
  return "<DoorResponse><RequestID>" + XmlText(RequestID) + "</RequestID><ResultCode>" +
         XmlText(ResultCode) + "</ResultCode><ResultMessage>" + XmlText(ResultMessage) +
         "</ResultMessage><CardNo>" + XmlText(CardNo) + "</CardNo><ExpireDate>" +
         XmlText(ExpireDate) + "</ExpireDate><GuestName>" + XmlText(GuestName) +
         "</GuestName><Score>" + XmlText(Score) + "</Score><Password>" + XmlText(Password) +
         "</Password></DoorResponse>";
}

}  // namespace member

TMemberMessageHandler::TMemberMessageHandler(TBaseMember* device, TLogFile& log,
                                             ClientTurnLock* deviceTurns)
    : device_(device), log_(log), deviceTurns_(deviceTurns) {}

void TMemberMessageHandler::HandleMessage(Connection& connection, const RequestContext& context,
                                          const std::u16string& text) {
  // The request is logged before anything else, also when it does not parse.
  const ReceivedRequest received(text, MemberLogRule());
  const std::string receivedLine = Gbk("收到消息: ") + "\r\n";
  log_.WriteLog(receivedLine + received.Logged(), receivedLine + received.Masked());
  if (!received.Parsed()) NoteActivity(context, kUnparsableOperation);
  const RequestDocument& request = received.Document();

  const std::string& type = request.Type(RequestDocument::TypeName::Exact);
  member::TResponse response;
  if (type == kWrite) {
    NoteActivity(context, kWriteMemberCardOperation);
    if (request.ChildCount() <= 1)
      throw member::RequestError(Gbk("WriteMemberCard 请求没有卡号（第 1 个子元素）"));
    const std::string& cardNo = request.ChildText(1);
    // The card number only: positions 2 to 4 may hold the member's password.
    NoteActivity(context, kWriteMemberCardOperation, ActivityResult::NoReply, cardNo);
    const bool written = DoWriteCard(context, request);
    NoteActivity(context, kWriteMemberCardOperation,
                 written ? ActivityResult::Success : ActivityResult::Failure, cardNo);
    response.ResultCode = written ? "200" : "500";
    response.ResultMessage = Gbk(written ? "写卡成功" : "写卡失败");
    response.CardNo = cardNo;
    log_.WriteLog(Gbk(written ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo);
    SendResponse(connection, response);
  } else if (type == kRead) {
    NoteActivity(context, kReadMemberCardOperation);
    if (request.ChildCount() <= kReadFlag)
      throw member::RequestError(Gbk("ReadMemberCard 请求没有读卡标志（第 ") +
                                 std::to_string(kReadFlag) + Gbk(" 个子元素）"));
    const std::string& flagText = request.ChildText(kReadFlag);
    const std::optional<std::int32_t> flag = ReadWholeNumber(flagText);
    if (!flag) throw ConvertError("'" + flagText + "' is not a valid integer value");
    std::optional<std::string> cardNo, password, expireDate, name, score;
    const bool read = DoReadCard(context, *flag == 1, cardNo, password, expireDate, name, score,
                                 Channel(request, kReadChannel));
    if (read) {
      response.ResultCode = "200";
      response.ResultMessage = Gbk("读卡成功");
      response.CardNo = CleanCardNo(cardNo.value_or(""));
      response.Password = password.value_or("");
      response.ExpireDate = expireDate.value_or("");
      response.GuestName = name.value_or("");
      response.Score = score.value_or("");
      log_.WriteLog(Gbk("读卡成功，卡号为：") + response.CardNo);
      NoteActivity(context, kReadMemberCardOperation, ActivityResult::Success, response.CardNo);
    } else {
      NoteActivity(context, kReadMemberCardOperation, ActivityResult::Failure);
      response.ResultCode = "500";
      response.ResultMessage = Gbk("读卡失败");
      log_.WriteLog(Gbk("读卡失败"));
    }
    SendResponse(connection, response);
  }
}

bool TMemberMessageHandler::DoWriteCard(const RequestContext& context,
                                        const RequestDocument& request) {
  if (request.ChildCount() < kWriteTexts) {
    throw member::RequestError(Gbk("WriteMemberCard 请求应有第 0 到 4 个子元素，只收到 ") +
                               std::to_string(request.ChildCount()) + Gbk(" 个"));
  }
  const auto text = [&](std::size_t position) {
    return std::optional<std::string>(request.ChildText(position));
  };
  const std::int32_t channel = Channel(request, kWriteChannel);
  return device_ != nullptr && InTurn(deviceTurns_, context, [&] {
           return device_->WriteCard(text(1), text(2), text(3), text(4), channel);
         });
}

bool TMemberMessageHandler::DoReadCard(const RequestContext& context, bool readFlag,
                                       std::optional<std::string>& cardNo,
                                       std::optional<std::string>& password,
                                       std::optional<std::string>& expireDate,
                                       std::optional<std::string>& name,
                                       std::optional<std::string>& score, std::int32_t channel) {
  return device_ != nullptr && InTurn(deviceTurns_, context, [&] {
           return device_->ReadCard(readFlag, cardNo, password, expireDate, name, score, channel);
         });
}

void TMemberMessageHandler::SendResponse(Connection& connection,
                                         const member::TResponse& response) {
  WriteReply(connection, response.ToXml());
}

}  // namespace vireo
