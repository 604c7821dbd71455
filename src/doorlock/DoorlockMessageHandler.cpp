/*
 * Turns one door-lock request into a device operation, a reply and log lines. HandleMessage parses
 * the text, logs it and picks a branch by request type; each branch notes the activity, runs its
 * Do method, notes the outcome and sends the reply. The Do methods reach the encoder through a
 * RequestDevice made for that request, which puts DeviceInTurn in front of the device where
 * clients take turns, so the waiting happens inside the card operation. An issue request with too
 * few children leaves HandleMessage as an exception, before any reply.
 */
#include "doorlock/DoorlockMessageHandler.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <optional>
#include <utility>

#include "doorlock/BaseDoorlock.h"
#include "doorlock/IssueSteps.h"
#include "net/Activity.h"
#include "recordstore/DoorlockRecordManager.h"
#include "request/MaskedRequest.h"
#include "request/RequestDocument.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Convert.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo {
namespace {

// DoIssueCard reads up to position 10, the copy flag, so eleven children are the minimum; further
// ones are ignored.
constexpr std::size_t kIssueChildren = 11;
// The position of the guest's name, shared by the log rule and DoIssueCard, so that the child
// hidden in the log is the one read as the name.
constexpr std::size_t kGuestName = 5;

// A whole number (decimal or hexadecimal) or a decimal number (a sign, digits, a decimal point, an
// exponent), blanks around it allowed.
std::optional<double> ReadNumber(std::string_view text) {
  std::int32_t integer = 0;
  // Tried first because from_chars, as used below, reads no hexadecimal.
  if (TryStrToInt(text, integer)) return integer;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // An optional sign, then digits or a decimal point: from_chars takes no "+", and would take
  // "inf" and "nan", which are no numbers to a front desk.
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  // Checked after one sign is gone, so "--1" and "+-1" are refused here, as from_chars would
  // otherwise accept the second minus.
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
    return std::nullopt;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Trailing characters, as in "1.5x", and numbers beyond the range of double, as in "1e999",
  // count as no number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -number : number;
}

// The device as the caller of one request sees it: each card operation first waits for the turn
// of the request's client.
class DeviceInTurn final : public TBaseDoorlock {
 public:
  DeviceInTurn(TBaseDoorlock& device, ClientTurnLock& turns, const RequestContext& context)
      : device_(device), turns_(turns), context_(context) {}

  void ShowOption() override { device_.ShowOption(); }
  void OpenPort() override { device_.OpenPort(); }
  void Beep() override { device_.Beep(); }
  void ClosePort() override { device_.ClosePort(); }
  bool IssueCard(const std::string& registerId, const std::string& buildingCode,
                 const std::string& floorCode, const std::string& roomNo,
                 const std::string& guestName, TDateTime start, TDateTime start2, TDateTime end,
                 TDateTime end2, bool isCopy, std::int64_t& cardNo) override {
    // A named object, so the turn lasts until the device has returned; an unnamed temporary would
    // end before the call.
    const ClientTurn turn(turns_, context_);
    return device_.IssueCard(registerId, buildingCode, floorCode, roomNo, guestName, start, start2,
                             end, end2, isCopy, cardNo);
  }
  bool ReadCard(std::int64_t& cardNo) override {
    const ClientTurn turn(turns_, context_);
    return device_.ReadCard(cardNo);
  }
  bool EraseCard() override {
    const ClientTurn turn(turns_, context_);
    return device_.EraseCard();
  }

 private:
  TBaseDoorlock& device_;
  ClientTurnLock& turns_;
  const RequestContext& context_;
};

// The device for the request of `context`: in its client's turn where turns are taken.
class RequestDevice {
 public:
  // A null device stays null whether or not turns are taken, so callers test Get() before using
  // it. Without `turns` the device is called directly.
  RequestDevice(TBaseDoorlock* device, ClientTurnLock* turns, const RequestContext& context) {
    if (device != nullptr && turns != nullptr) inTurn_.emplace(*device, *turns, context);
    // May point into this object's own inTurn_, so the pointer from Get() must not outlive the
    // RequestDevice.
    device_ = inTurn_ ? &*inTurn_ : device;
  }
  // Not copyable, since the copy's device_ would still point at the wrapper inside the source.
  RequestDevice(const RequestDevice&) = delete;
  RequestDevice& operator=(const RequestDevice&) = delete;
  TBaseDoorlock* Get() const { return device_; }

 private:
  std::optional<DeviceInTurn> inTurn_;
  TBaseDoorlock* device_ = nullptr;
};

}  // namespace

// The words are tried before numbers. Any number but zero means a copy, so "1", "-1" and "0.5" are
// true and "0.0" is false; text that is neither word nor number is false, not an error.
bool ReadCopyFlag(std::string_view text) {
  if (SameAsciiText(text, "true")) return true;
  if (SameAsciiText(text, "false")) return false;
  const std::optional<double> number = ReadNumber(text);
  return number && *number != 0;
}

namespace doorlock {

std::string TResponse::ToXml() const {
  // The texts pass through XmlText because they may hold markup characters; the card number is
  // digits with at most a sign and needs no escaping.
  return "<DoorResponse><RequestID>" + XmlText(RequestID) + "</RequestID><ResultCode>" +
         XmlText(ResultCode) + "</ResultCode><ResultMessage>" + XmlText(ResultMessage) +
         "</ResultMessage><CardNo>" + IntToStr(CardNo) + "</CardNo></DoorResponse>";
}

}  // namespace doorlock

// `device` may be null, in which case reading and erasing report failure. A null `deviceTurns`
// means that requests go to the device without taking turns.
TDoorlockMessageHandler::TDoorlockMessageHandler(TBaseDoorlock* device, TLogFile& log,
                                                 const TSysOption& options,
                                                 TDoorlockRecordManager* store,
                                                 ClientTurnLock* deviceTurns,
                                                 std::function<TDateTime()> clock)
    : device_(device),
      log_(log),
      options_(options),
      store_(store),
      deviceTurns_(deviceTurns),
      clock_(std::move(clock)) {}

RequestLogRule DoorlockLogRule(bool logGuestData) {
  RequestLogRule rule;
  rule.ShowAll = logGuestData;
  rule.Hidden = {kGuestName};
  return rule;
}

void TDoorlockMessageHandler::HandleMessage(Connection& connection, const RequestContext& context,
                                            const std::u16string& text) {
  // Parsed once, for the log line and the operation; the request is logged also when it does
  // not parse.
  const ReceivedRequest received(text, DoorlockLogRule(options_.LogGuestData));
  const std::string receivedLine = Gbk("收到消息: ") + "\r\n";
  // Both forms are handed over, the one that the log rule allows and the masked one;
  // DoorlockLogRule lets the guest's name show only when LogGuestData is set.
  log_.WriteLog(receivedLine + received.Logged(), receivedLine + received.Masked());
  if (!received.Parsed()) NoteActivity(context, kUnparsableOperation);
  const RequestDocument& document = received.Document();
  const std::string& type = document.Type(RequestDocument::TypeName::AnyCase);
  // Stays 0 unless an operation sets it, so a failed issue that got no number replies with 0.
  std::int64_t cardNo = 0;
  log_.WriteLog(Gbk("执行操作->"));

  doorlock::TResponse response;
  // Fills in the code and message only; the branches that have a card number set it themselves.
  const auto answer = [&](bool success, const char* done, const char* failed) {
    response.ResultCode = success ? "200" : "500";
    response.ResultMessage = Gbk(success ? done : failed);
  };
  const auto result = [](bool success) {
    return success ? ActivityResult::Success : ActivityResult::Failure;
  };
  if (type == "IssueCard") {
    // The room key the records are kept and searched under, so that what the console shows
    // can be looked up in the records dialog.
    const auto child = [&](std::size_t position) {
      // Gives empty text for a missing child, because the room is noted before DoIssueCard checks
      // the count, and a short request should still be noted.
      return document.ChildCount() > position ? document.ChildText(position) : std::string();
    };
    IssueCardInput where;
    where.BuildingCode = child(2);
    where.FloorCode = child(3);
    where.RoomNo = child(4);
    const std::string room = RoomKey(where);
    // Noted as NoReply before the work starts: if DoIssueCard throws, the later note and the reply
    // are skipped, and this remains the last result noted for the request.
    NoteActivity(context, kIssueCardOperation, ActivityResult::NoReply, room);
    const bool issued = DoIssueCard(context, document, cardNo);
    NoteActivity(context, kIssueCardOperation, result(issued), room);
    answer(issued, "发卡成功", "发卡失败");
    // Sent on failure too, since a device may have set a number although the issue failed.
    response.CardNo = cardNo;
    log_.WriteLog(Gbk("房间(") + document.ChildText(4) + Gbk(issued ? ")发卡成功" : ")发卡失败"));
    SendResponse(connection, response);
  } else if (type == "ReadCard") {
    NoteActivity(context, kReadCardOperation);
    const bool read = DoReadCard(context, cardNo);
    NoteActivity(context, kReadCardOperation, result(read), read ? IntToStr(cardNo) : "");
    answer(read, "读卡成功", "读卡失败");
    // Unlike after a failed issue, a number that the device left behind on a failed read is
    // dropped.
    response.CardNo = read ? cardNo : 0;
    log_.WriteLog(read ? Gbk("读卡成功，卡号为：") + IntToStr(cardNo) : Gbk("读卡失败"));
    SendResponse(connection, response);
  } else if (type == "EraseCard") {
    NoteActivity(context, kEraseCardOperation);
    const bool erased = DoEraseCard(context);
    NoteActivity(context, kEraseCardOperation, result(erased));
    // The reply keeps the trailing blank that front desks already compare against.
    answer(erased, "注销卡成功 ", "注销卡失败 ");
    log_.WriteLog(Gbk(erased ? "注销卡成功" : "注销卡失败"));
    SendResponse(connection, response);
  }
  log_.WriteLog(Gbk("完成一次操作"));
}

bool TDoorlockMessageHandler::DoIssueCard(const RequestContext& context,
                                          const RequestDocument& request, std::int64_t& cardNo) {
  if (request.ChildCount() < kIssueChildren) {
    // Thrown before any child is read or the device is touched, so a short request issues no card.
    throw ConvertError(Gbk("IssueCard 请求应有 ") + std::to_string(kIssueChildren) +
                       Gbk(" 个子元素，只收到 ") + std::to_string(request.ChildCount()) +
                       Gbk(" 个"));
  }
  const auto child = [&](std::size_t position) -> const std::string& {
    return request.ChildText(position);
  };
  IssueCardInput input;
  input.RegisterId = child(1);
  input.BuildingCode = child(2);
  input.FloorCode = child(3);
  input.RoomNo = child(4);
  input.GuestName = child(kGuestName);
  // Check-in moves earlier by DelayMinutes: 14:00 with 30 becomes 13:30. The value is widened
  // before the minus, so that negating it cannot overflow an int.
  input.CheckIn =
      IncMinutes(StrToDateTime(child(6) + " " + child(7)), -std::int64_t{options_.DelayMinutes});
  // Check-out moves the other way: 12:00 with DelayMinutes2 at 60 becomes 13:00.
  input.CheckOut = IncMinutes(StrToDateTime(child(8) + " " + child(9)), options_.DelayMinutes2);
  input.IsCopy = ReadCopyFlag(child(10));
  // Made after the input is converted, so a request with an unreadable date or time fails without
  // waiting for a turn.
  const RequestDevice device(device_, deviceTurns_, context);
  return RunIssueSteps(context, input, options_, device.Get(), store_, cardNo, clock_);
}

bool TDoorlockMessageHandler::DoReadCard(const RequestContext& context, std::int64_t& cardNo) {
  // Cleared first, so that the caller sees 0 and no stale number when there is no device.
  cardNo = 0;
  const RequestDevice device(device_, deviceTurns_, context);
  return device.Get() != nullptr && device.Get()->ReadCard(cardNo);
}

bool TDoorlockMessageHandler::DoEraseCard(const RequestContext& context) {
  const RequestDevice device(device_, deviceTurns_, context);
  return device.Get() != nullptr && device.Get()->EraseCard();
}

void TDoorlockMessageHandler::SendResponse(Connection& connection,
                                           const doorlock::TResponse& response) {
  WriteReply(connection, response.ToXml());
}

}  // namespace vireo
