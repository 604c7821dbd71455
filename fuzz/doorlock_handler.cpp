// The door-lock request handler with a fake encoder, a log in a temporary folder and a fake
// connection (no record store): whatever the request, either one device call and its reply, no
// call and no reply for an unknown type, or an error before the device is called and no reply.
//
// Input: byte 0 the encoder and the settings, a bit each: bit 0 issuing succeeds, bit 1 reading
// succeeds, bit 2 erasing succeeds, bit 3 UseNativeDoorlockDb, bit 4 SaveDoorlockRecord, bit 5 no
// device at all, bit 6 the device hands back the card number; bytes 1-4 DelayMinutes and 5-8
// DelayMinutes2 (little-endian); bytes 9-16 that card number; then the request up to the first
// zero byte.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FakeDoorlock.h"
#include "FuzzSupport.h"
#include "doorlock/DoorlockMessageHandler.h"
#include "request/RequestDocument.h"
#include "settings/LogFile.h"
#include "settings/SysOption.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::fuzz {
namespace {

// The reply of an operation as the front desk expects it, UTF-8 with its zero byte.
std::string Reply(bool success, const char* done, const char* failed, std::int64_t cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" +
         std::string(success ? "200" : "500") + "</ResultCode><ResultMessage>" +
         (success ? done : failed) + "</ResultMessage><CardNo>" + std::to_string(cardNo) +
         "</CardNo></DoorResponse>" + '\0';
}

void CheckDoorlockHandler(Input& input) {
  const auto flags = input.Take<std::uint8_t>();
  test::FakeDoorlock device;
  device.issueResult = (flags & 0x01) != 0;
  device.readResult = (flags & 0x02) != 0;
  device.eraseResult = (flags & 0x04) != 0;
  TSysOption options(ScratchFolder() / "Option.ini", std::nullopt);
  options.UseNativeDoorlockDb = (flags & 0x08) != 0;
  options.SaveDoorlockRecord = (flags & 0x10) != 0;
  const bool hasDevice = (flags & 0x20) == 0;
  options.DelayMinutes = input.Take<std::int32_t>();
  options.DelayMinutes2 = input.Take<std::int32_t>();
  const auto cardNo = input.Take<std::int64_t>();
  if ((flags & 0x40) != 0) device.issueCardNo = device.readCardNo = cardNo;
  const std::u16string text = DecodeRequest(input.TakeRequest());

  TLogFile log(ScratchFolder() / "doorlock.LOG");
  test::FakeConnection connection;
  bool failed = false;
  try {
    TDoorlockMessageHandler(hasDevice ? &device : nullptr, log, options, nullptr)
        .HandleMessage(connection, NoClient(), text);
  } catch (const ConvertError&) {
    failed = true;
  } catch (const RequestSyntaxError&) {
    failed = true;
  }

  CheckCallsAndReplies(device.calls.size(), connection.writes, failed, hasDevice);
  if (!device.calls.empty()) {
    const std::string& call = device.calls.front();
    std::string expected;
    if (call == "IssueCard") {
      const test::FakeDoorlock::Issue& issue = device.issues.front();
      Require(std::isfinite(issue.start) && std::isfinite(issue.end),
              "the card's times are numbers");
      Require(issue.start == issue.start2 && issue.end == issue.end2,
              "start and end are handed over twice");
      Require(issue.cardNoIn == 0, "the card number starts at 0");
      expected = Reply(device.issueResult, "发卡成功", "发卡失败", device.issueCardNo.value_or(0));
    } else if (call == "ReadCard") {
      expected = Reply(device.readResult, "读卡成功", "读卡失败",
                       device.readResult ? device.readCardNo.value_or(0) : 0);
    } else {
      Require(call == "EraseCard", "only the three operations reach the device");
      expected = Reply(device.eraseResult, "注销卡成功 ", "注销卡失败 ", 0);
    }
    Require(connection.written == expected, "the reply is the operation's outcome");
  } else if (connection.writes == 1) {
    Require(
        connection.written.rfind("<DoorResponse><RequestID></RequestID><ResultCode>500<", 0) == 0,
        "without a device the reply is a failure");
  }

  const std::string after = LoggedAfterRequest(log.FileName(), text);
  if (failed) {
    const std::string started = Gbk("执行操作->") + "\r\n";
    Require(
        after.empty() || (after.size() == kLogStamp + started.size() && EndsWith(after, started)),
        "an error ends the log of the request");
  } else {
    Require(EndsWith(after, Gbk("完成一次操作") + "\r\n"), "the end of the operation is logged");
  }
  std::filesystem::remove(log.FileName());
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  vireo::fuzz::CheckDoorlockHandler(input);
  return 0;
}
