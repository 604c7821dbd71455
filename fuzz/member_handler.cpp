// The member-card request handler with a fake encoder, a log in a temporary folder and a fake
// connection: whatever the request, either one device call and its reply, no call and no reply
// for an unknown type, or an error before the device is called and no reply. A write request's
// positions 2 to 4 (the member's password may be among them) never reach the log: it shows the
// request with their contents as "***", or only its length.
//
// Input: byte 0 the encoder, a bit each: bit 0 writing succeeds, bit 1 reading succeeds, bit 2
// no device at all, bit 3 the read sets its outputs; then the request up to the first zero byte;
// after it the read's outputs (card number, password, expiry date, name, score), split at the
// bytes 0x1F.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FakeConnection.h"
#include "FakeMember.h"
#include "FuzzSupport.h"
#include "MemberReply.h"
#include "member/MemberMessageHandler.h"
#include "request/RequestDocument.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::fuzz {
namespace {

constexpr std::int32_t kNoChannel = -1;

// The request as the reader sees it, apart from the handler's own reading of it.
struct Request {
  bool parsed = false;
  // A write by any case of the attribute's name is masked, though only "type" makes it one.
  bool masked = false;
  std::string type;
  std::vector<std::string> texts;  // of the root's child elements, in order

  explicit Request(std::u16string_view text) {
    try {
      const RequestDocument document(text);
      parsed = true;
      type = document.Type(RequestDocument::TypeName::Exact);
      masked = document.HasTypeInAnyCase("WriteMemberCard");
      for (std::size_t i = 0; i < document.ChildCount(); ++i) {
        texts.push_back(document.ChildText(i));
      }
    } catch (const RequestSyntaxError&) {
    }
  }
  std::optional<std::string> Text(std::size_t position) const {
    return position < texts.size() ? std::optional(texts[position]) : std::nullopt;
  }
  std::int32_t Channel(std::size_t position) const {
    const auto text = Text(position);
    return text ? ReadWholeNumber(*text).value_or(kNoChannel) : kNoChannel;
  }
};

std::string Unshown(std::string_view request) {
  return Gbk("（无法解析的消息，共") + std::to_string(request.size()) + Gbk("字节，内容不记录）");
}

// The request as logged: as received, except that a write shows "***" for what its positions 2
// to 4 hold, and the same everything else, or only the request's length.
void CheckShown(const Request& request, std::u16string_view text, std::string_view gbk,
                const std::string& shown) {
  if (!request.parsed && !gbk.empty()) {
    Require(shown == Unshown(gbk), "text that does not parse is not shown");
    return;
  }
  if (!request.masked) {
    Require(shown == gbk, "a request other than a write is shown as received");
    return;
  }
  if (shown == Unshown(gbk)) return;
  // A character that GBK lacks is "?" in the log, which may stand where markup needs more than
  // that (in a name): such a line need not read back.
  if (UnicodeFromGbk(gbk) != text) return;
  const Request logged(UnicodeFromGbk(shown));
  Require(logged.parsed && logged.type == request.type, "a write shown reads as the same write");
  Require(logged.texts.size() == request.texts.size(), "a write shown keeps its positions");
  for (std::size_t i = 0; i < request.texts.size(); ++i) {
    const bool secret = i >= 2 && i <= 4;
    Require(logged.texts[i] == (secret ? "***" : request.texts[i]),
            "a write shown hides positions 2 to 4 and keeps the others");
  }
}

std::vector<std::optional<std::string>> Outputs(std::string_view fields) {
  std::vector<std::optional<std::string>> outputs;
  for (int i = 0; i < 5; ++i) {
    const std::size_t end = fields.find('\x1F');
    outputs.emplace_back(fields.substr(0, end));
    fields.remove_prefix(end == std::string_view::npos ? fields.size() : end + 1);
  }
  return outputs;
}

void CheckMemberHandler(Input& input) {
  const auto flags = input.Take<std::uint8_t>();
  test::FakeMember device;
  device.writeResult = (flags & 0x01) != 0;
  device.readResult = (flags & 0x02) != 0;
  const bool hasDevice = (flags & 0x04) == 0;
  const std::u16string text = DecodeRequest(input.TakeRequest());
  if ((flags & 0x08) != 0) {
    const auto outputs = Outputs(input.Rest());
    device.readCardNo = outputs[0];
    device.readPassword = outputs[1];
    device.readExpireDate = outputs[2];
    device.readName = outputs[3];
    device.readScore = outputs[4];
  }
  const std::string gbk = GbkFromUnicode(text);
  const Request request(text);

  TLogFile log(ScratchFolder() / "member.LOG");
  test::FakeConnection connection;
  bool failed = false;
  try {
    TMemberMessageHandler(hasDevice ? &device : nullptr, log)
        .HandleMessage(connection, NoClient(), text);
  } catch (const member::RequestError&) {
    failed = true;
  } catch (const RequestSyntaxError&) {
    failed = true;
  } catch (const ConvertError&) {
    failed = true;
  }

  CheckCallsAndReplies(device.calls.size(), connection.writes, failed, hasDevice);

  // What the log holds after the received marker: the request as shown, then the result's line
  // when there was a reply, whose text is known.
  std::string resultLine;
  if (connection.writes == 1 && request.type == "WriteMemberCard") {
    const std::string cardNo = request.texts.at(1);
    const bool written = hasDevice && device.writeResult;
    Require(connection.written ==
                test::MemberReply({written ? "200" : "500", written ? "写卡成功" : "写卡失败",
                                   Utf8FromGbk(XmlText(cardNo))}),
            "the write's reply is its outcome and the card number");
    if (hasDevice) {
      const test::FakeMember::Write expected{request.Text(1), request.Text(2), request.Text(3),
                                             request.Text(4), request.Channel(5)};
      Require(device.writes.front() == expected,
              "the device gets positions 1 to 4 and the channel");
    }
    resultLine = Gbk(written ? "写卡成功,卡号为:" : "写卡失败,卡号为:") + cardNo;
  } else if (connection.writes == 1) {
    Require(request.type == "ReadMemberCard", "only the two operations are answered");
    const bool read = hasDevice && device.readResult;
    if (hasDevice) {
      const test::FakeMember::Read expected{ReadWholeNumber(request.texts.at(1)) == 1,
                                            request.Channel(2), true};
      Require(device.reads.front() == expected, "the device gets the read flag and the channel");
    }
    const std::string cardNo = CleanCardNo(device.readCardNo.value_or(""));
    Require(
        cardNo.find_first_not_of(
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == std::string::npos,
        "the card number is letters and digits");
    // Values go into the reply as text: markup characters as their entities.
    const auto utf8 = [&](const std::optional<std::string>& output) {
      return read ? Utf8FromGbk(XmlText(output.value_or(""))) : std::string();
    };
    Require(connection.written ==
                test::MemberReply({read ? "200" : "500", read ? "读卡成功" : "读卡失败",
                                   read ? cardNo : "", utf8(device.readExpireDate),
                                   utf8(device.readName), utf8(device.readScore),
                                   utf8(device.readPassword)}),
            "the read's reply is its outcome and what the card holds");
    resultLine = read ? Gbk("读卡成功，卡号为：") + cardNo : Gbk("读卡失败");
  }

  const std::string logged = test::ReadFileBytes(log.FileName());
  const std::string received = Gbk("收到消息: ") + "\r\n";
  Require(logged.size() >= kLogStamp + received.size() + 2 &&
              logged.compare(kLogStamp, received.size(), received) == 0,
          "the request is logged first");
  std::string_view shown = std::string_view(logged).substr(kLogStamp + received.size());
  if (!resultLine.empty()) {
    const std::string end = resultLine + "\r\n";
    Require(EndsWith(shown, end) && shown.size() >= end.size() + kLogStamp + 2,
            "the result is logged after the request");
    shown.remove_suffix(end.size() + kLogStamp);
  }
  Require(EndsWith(shown, "\r\n"), "every entry ends its line");
  shown.remove_suffix(2);
  CheckShown(request, text, gbk, std::string(shown));
  Require(LoggedRequest(text, MemberLogRule()) == shown,
          "the log shows the request as LoggedRequest does");
  std::filesystem::remove(log.FileName());
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  vireo::fuzz::CheckMemberHandler(input);
  return 0;
}
