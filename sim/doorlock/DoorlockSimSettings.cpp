#include "DoorlockSimSettings.h"

#include <charconv>

#include "SimSupport.h"

namespace vireo::sim {
namespace {

bool ResultValue(const SimSettings& settings, const char* key) {
  return IntValue(settings, key, 1) != 0;
}

std::optional<std::int64_t> CardNumberValue(const SimSettings& settings, const char* key) {
  const auto text = Value(settings, key);
  return text ? ParseCardNumber(*text) : std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ParseCardNumber(const std::string& text) {
  const std::string number = Trimmed(text);
  const char* const begin = number.data();
  const char* const end = begin + number.size();
  std::int64_t value = 0;
  if (const auto [stop, error] = std::from_chars(begin, end, value);
      error == std::errc() && stop == end) {
    return value;
  }
  std::uint64_t bits = 0;
  if (const auto [stop, error] = std::from_chars(begin, end, bits);
      error == std::errc() && stop == end) {
    return static_cast<std::int64_t>(bits);
  }
  return std::nullopt;
}

EncoderSettings EncoderSettings::Load() {
  const SimSettings settings = ReadSimSettings(kDoorlockSimIni);
  EncoderSettings encoder;
  encoder.IssueResult = ResultValue(settings, "encoder/issueresult");
  encoder.IssueCardNo = CardNumberValue(settings, "encoder/issuecardno");
  encoder.ReadResult = ResultValue(settings, "encoder/readresult");
  encoder.ReadCardNo = CardNumberValue(settings, "encoder/readcardno");
  encoder.EraseResult = ResultValue(settings, "encoder/eraseresult");
  return encoder;
}

bool EncoderSettings::Save() const {
  std::string text = "[Encoder]\n";
  const auto result = [&text](const char* key, bool value) {
    text += std::string(key) + "=" + (value ? "1" : "0") + "\n";
  };
  const auto cardNo = [&text](const char* key, const std::optional<std::int64_t>& value) {
    if (value) text += std::string(key) + "=" + std::to_string(*value) + "\n";
  };
  result("IssueResult", IssueResult);
  cardNo("IssueCardNo", IssueCardNo);
  result("ReadResult", ReadResult);
  cardNo("ReadCardNo", ReadCardNo);
  result("EraseResult", EraseResult);
  return WriteSimSettings(kDoorlockSimIni, text);
}

}  // namespace vireo::sim
