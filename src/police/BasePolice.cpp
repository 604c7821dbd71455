#include "police/BasePolice.h"

#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {

std::unique_ptr<TGuest> TBasePolice::ReadGuestWithProblem(std::string& problem) {
  auto guest = ReadGuest();
  problem = guest != nullptr ? std::string() : Gbk("设备没有读到证件，原因见日志");
  return guest;
}

std::int32_t DecimalStrToInt(std::string_view text) {
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  const bool decimal = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
  // StrToInt also takes blanks and hexadecimal forms, which are no decimal integer.
  if (!decimal) throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
  return StrToInt(text);
}

const std::string& CardKindName(CardKind kind) {
  static const std::string kResident = Gbk("居民身份证");
  static const std::string kPermit = Gbk("港澳台居民居住证");
  static const std::string kForeign = Gbk("外国人永久居留身份证");
  switch (kind) {
    case CardKind::Permit:
      return kPermit;
    case CardKind::Foreign2017:
    case CardKind::Foreign2023:
      return kForeign;
    case CardKind::Resident:
      break;
  }
  return kResident;
}

std::string GuestToXml(const TGuest& guest) {
  const std::int64_t salutation = std::int64_t{DecimalStrToInt(guest.GenderID)} + 1;
  std::string xml;
  xml.reserve(400);
  xml.append("<Guest><RoomNo>").append(XmlText(guest.RoomNo)).append("</RoomNo>");
  xml.append("<EnterTime>").append(XmlText(guest.EnterTime)).append("</EnterTime>");
  xml.append("<IdCardTypeID>").append(IntToStr(guest.IdCardTypeID)).append("</IdCardTypeID>");
  xml.append("<IdCardNo>").append(XmlText(guest.IdCardNo)).append("</IdCardNo>");
  xml.append("<Name>").append(XmlText(guest.Name)).append("</Name>");
  xml.append("<Nationality>").append(XmlText(guest.Nationality)).append("</Nationality>");
  xml.append("<GenderID>").append(XmlText(guest.GenderID)).append("</GenderID>");
  xml.append("<SalutationID>").append(IntToStr(salutation)).append("</SalutationID>");
  xml.append("<CountryCode>").append(XmlText(guest.CountryCode)).append("</CountryCode>");
  xml.append("<ProvinceCode>").append(XmlText(guest.ProvinceCode)).append("</ProvinceCode>");
  xml.append("<Address>").append(XmlText(guest.Address)).append("</Address>");
  xml.append("<Birthday>").append(XmlText(guest.Birthday)).append("</Birthday>");
  xml.append("</Guest>");
  return xml;
}

}  // namespace vireo
