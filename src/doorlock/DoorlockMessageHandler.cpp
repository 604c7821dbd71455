#include "doorlock/DoorlockMessageHandler.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "doorlock/BaseDoorlock.h"
#include "doorlock/IssueSteps.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Convert.h"
#include "text/DateTime.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::size_t kIssueChildren = 11;

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameAsciiText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The attribute's name is matched without regard to letter case; a missing one reads as empty.
std::string RequestType(const pugi::xml_node& root) {
  for (const pugi::xml_attribute& attribute : root.attributes()) {
    if (SameAsciiText(attribute.name(), "type")) return TrimControl(attribute.value());
  }
  return {};
}

std::vector<std::string> ChildTexts(const pugi::xml_node& root) {
  std::vector<std::string> texts;
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() == pugi::node_element) texts.emplace_back(child.text().get());
  }
  return texts;
}

// A whole number (decimal or hexadecimal) or a decimal fraction, blanks around it allowed.
std::optional<double> ReadNumber(std::string_view text) {
  std::int32_t integer = 0;
  if (TryStrToInt(text, integer)) return integer;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars would also take "inf" and "nan", which are no numbers to a front desk.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                        text.front() == '-' || text.front() == '.')) {
    return std::nullopt;
  }
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

bool ReadCopyFlag(std::string_view text) {
  if (SameAsciiText(text, "true")) return true;
  if (SameAsciiText(text, "false")) return false;
  const std::optional<double> number = ReadNumber(text);
  return number && *number != 0;
}

namespace doorlock {

std::string TResponse::ToXml() const {
  return "<DoorResponse><RequestID>" + RequestID + "</RequestID><ResultCode>" + ResultCode +
         "</ResultCode><ResultMessage>" + ResultMessage + "</ResultMessage><CardNo>" +
         IntToStr(CardNo) + "</CardNo></DoorResponse>";
}

}  // namespace doorlock

TDoorlockMessageHandler::TDoorlockMessageHandler(TBaseDoorlock* device, TLogFile& log,
                                                 const TSysOption& options,
                                                 TDoorlockRecordManager* store)
    : device_(device), log_(log), options_(options), store_(store) {}

void TDoorlockMessageHandler::HandleMessage(Connection& connection, const std::u16string& text) {
  const std::string request = GbkFromUnicode(text);
  log_.WriteLog(Gbk("收到消息: ") + "\r\n" + request);

  // The GBK bytes pass through the reader untouched: no GBK trail byte is markup.
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(
      request.data(), request.size(), pugi::parse_default, pugi::encoding_utf8);
  const pugi::xml_node root = document.document_element();
  if (!parsed || root.empty()) throw XmlError(parsed.description());
  const std::string type = RequestType(root);
  std::int64_t cardNo = 0;
  log_.WriteLog(Gbk("执行操作->"));

  doorlock::TResponse response;
  const auto answer = [&](bool success, const char* done, const char* failed) {
    response.ResultCode = success ? "200" : "500";
    response.ResultMessage = Gbk(success ? done : failed);
  };
  if (type == "IssueCard") {
    const bool issued = DoIssueCard(root, cardNo);
    answer(issued, "发卡成功", "发卡失败");
    response.CardNo = cardNo;
    const std::string room = ChildTexts(root)[4];
    log_.WriteLog(Gbk("房间(") + room + Gbk(issued ? ")发卡成功" : ")发卡失败"));
    SendResponse(connection, response);
  } else if (type == "ReadCard") {
    const bool read = DoReadCard(cardNo);
    answer(read, "读卡成功", "读卡失败");
    response.CardNo = read ? cardNo : 0;
    log_.WriteLog(read ? Gbk("读卡成功，卡号为：") + IntToStr(cardNo) : Gbk("读卡失败"));
    SendResponse(connection, response);
  } else if (type == "EraseCard") {
    const bool erased = DoEraseCard();
    // The reply keeps the trailing blank that front desks already compare against.
    answer(erased, "注销卡成功 ", "注销卡失败 ");
    log_.WriteLog(Gbk(erased ? "注销卡成功" : "注销卡失败"));
    SendResponse(connection, response);
  }
  log_.WriteLog(Gbk("完成一次操作"));
}

bool TDoorlockMessageHandler::DoIssueCard(const pugi::xml_node& root, std::int64_t& cardNo) {
  const std::vector<std::string> child = ChildTexts(root);
  if (child.size() < kIssueChildren) {
    throw ConvertError("IssueCard needs " + std::to_string(kIssueChildren) + " elements, got " +
                       std::to_string(child.size()));
  }
  IssueCardInput input;
  input.RegisterId = child[1];
  input.BuildingCode = child[2];
  input.FloorCode = child[3];
  input.RoomNo = child[4];
  input.GuestName = child[5];
  input.CheckIn =
      IncMinutes(StrToDateTime(child[6] + " " + child[7]), -std::int64_t{options_.DelayMinutes});
  input.CheckOut = IncMinutes(StrToDateTime(child[8] + " " + child[9]), options_.DelayMinutes2);
  input.IsCopy = ReadCopyFlag(child[10]);
  return RunIssueSteps(input, options_, device_, store_, cardNo);
}

bool TDoorlockMessageHandler::DoReadCard(std::int64_t& cardNo) {
  cardNo = 0;
  return device_ != nullptr && device_->ReadCard(cardNo);
}

bool TDoorlockMessageHandler::DoEraseCard() { return device_ != nullptr && device_->EraseCard(); }

void TDoorlockMessageHandler::SendResponse(Connection& connection,
                                           const doorlock::TResponse& response) {
  WriteReply(connection, response.ToXml());
}

}  // namespace vireo
