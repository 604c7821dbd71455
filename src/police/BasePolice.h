#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vireo {

// The kinds of card the ID-card reader reads, told apart by the card text's type flag.
enum class CardKind : std::uint8_t {
  Resident,     // resident identity card
  Permit,       // Hong Kong, Macao and Taiwan residents' residence permit
  Foreign2017,  // foreign permanent residence ID card, the 2017 layout
  Foreign2023,  // foreign permanent residence ID card, the 2023 layout
};

// The kind as the operator reads it (GBK): "居民身份证", "港澳台居民居住证",
// "外国人永久居留身份证" (both foreign layouts).
const std::string& CardKindName(CardKind kind);

// The guest on an identity document. Every text field is GBK text and starts empty.
struct TGuest {
  std::string RoomNo;
  std::string EnterTime;
  std::string IdCardNo;
  std::string Name;
  std::string Nationality;
  std::string GenderID;  // decimal integer text whenever the record is turned into XML
  std::string CountryCode;
  std::string ProvinceCode;
  std::string Address;
  std::string Birthday;
  CardKind Kind = CardKind::Resident;
  // The document's type code for the front desk; the resident card's is 11.
  std::int32_t IdCardTypeID = 11;
};

// A police device: the host holds one and the police handler and the main window call it.
class TBasePolice {
 public:
  virtual ~TBasePolice() = default;
  // The device's own settings dialog, modal. Main thread only.
  virtual void ShowOption() = 0;
  // Reads the document on the device now; null when none could be read, after the device has
  // logged why. Any thread; blocks for the whole read; reads never overlap.
  virtual std::unique_ptr<TGuest> ReadGuest() = 0;
  // ReadGuest that also gives, when it reads none, the device's reason (GBK) in `problem`, for
  // the Test command to show. By default ReadGuest with a general reason.
  virtual std::unique_ptr<TGuest> ReadGuestWithProblem(std::string& problem);
};

// An optional '-' followed by decimal digits only, within 32 bits; anything else (blanks, a
// '+', hexadecimal forms, the empty text) throws ConvertError.
std::int32_t DecimalStrToInt(std::string_view text);

// The <Guest> element of a record, its IdCardTypeID in decimal and each text field with its "&",
// "<" and ">" escaped (XmlText) and otherwise as it stands, so that a card's text cannot add or end
// an element. Throws ConvertError when GenderID is not a decimal integer.
std::string GuestToXml(const TGuest& guest);

}  // namespace vireo
