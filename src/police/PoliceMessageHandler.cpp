#include "police/PoliceMessageHandler.h"

#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {

TPoliceMessageHandler::TPoliceMessageHandler(TBasePolice* device, TLogFile& log)
    : device_(device), log_(log) {}

void TPoliceMessageHandler::HandleMessage(Connection& connection, const std::u16string& text) {
  static const std::string kReceived = Gbk("收到消息: ");
  log_.WriteLog(kReceived + "\r\n" + GbkFromUnicode(text));
  SendResponse(connection, device_ != nullptr ? device_->ReadGuest() : nullptr);
}

void TPoliceMessageHandler::SendResponse(Connection& connection, std::unique_ptr<TGuest> guest) {
  static const std::string kReplied = Gbk("返回结果: ");
  const std::string reply = guest ? "<PoliceResponse>" + GuestToXml(*guest) + "</PoliceResponse>"
                                  : "<PoliceResponse></PoliceResponse>";
  log_.WriteLog(kReplied + "\r\n" + reply);
  WriteReply(connection, reply);
}

}  // namespace vireo
