// The card text file of the ID-card reader ("wz.txt"), as the police device turns it into the
// guest record: the file's first 290 bytes in a zeroed buffer, as the reader's read leaves them.
// Whatever the file holds, there is no guest (a kind the program refuses, or a resident card's
// nation code that is no number) or a guest of the kind its type flag names, whose XML can be
// made; the name option changes the name only.
//
// Input: the file's content.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "police/BasePolice.h"
#include "police/IdReaderPolice.h"
#include "text/Convert.h"

namespace vireo::fuzz {
namespace {

bool Trimmed(const std::string& field) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  return field.empty() || (!control(field.front()) && !control(field.back()));
}

constexpr std::size_t kTypeFlag = 248;

// The kind the type flag names; none for a letter the program refuses.
bool ExpectedKind(const CardText& text, CardKind& kind) {
  const unsigned flag = text[kTypeFlag] | (text[kTypeFlag + 1] << 8);
  kind = flag == 'J'   ? CardKind::Permit
         : flag == 'I' ? CardKind::Foreign2017
         : flag == 'Y' ? CardKind::Foreign2023
                       : CardKind::Resident;
  return kind != CardKind::Resident || flag < 'A' || flag > 'Z';
}

std::unique_ptr<TGuest> Guest(const CardText& text, const CardOptions& options) {
  try {
    return TIdReaderPolice::GuestFromCardText(text, options);
  } catch (const ConvertError&) {
  } catch (const UnsupportedCardError&) {
  }
  return nullptr;
}

void CheckCardText(const std::uint8_t* data, std::size_t size) {
  CardText text{};
  std::copy_n(data, std::min(size, text.size()), text.begin());

  const CardOptions english{.PermitCardTypeID = 14, .ForeignCardTypeID = 15};
  CardOptions chinese = english;
  chinese.ChineseForeignName = true;
  const std::unique_ptr<TGuest> guest = Guest(text, english);
  CardKind kind{};
  if (!ExpectedKind(text, kind)) {
    Require(guest == nullptr, "a kind the program does not know gives no guest");
    return;
  }
  if (guest == nullptr) {
    Require(kind == CardKind::Resident, "only a resident card's nation code can fail");
    return;
  }
  Require(guest->Kind == kind, "the type flag names the kind");
  Require(guest->IdCardTypeID == (kind == CardKind::Resident ? 11
                                  : kind == CardKind::Permit ? 14
                                                             : 15),
          "the kind's type code");
  Require(guest->GenderID == "0" || guest->GenderID == "1", "the gender is 0 or 1");
  Require(Trimmed(guest->Name) && Trimmed(guest->Address) && Trimmed(guest->IdCardNo) &&
              Trimmed(guest->Nationality) && Trimmed(guest->CountryCode),
          "the fields are trimmed");
  Require(std::count(guest->Birthday.begin(), guest->Birthday.end(), '-') >= 2 &&
              guest->Birthday.size() <= 10,
          "the birthday is its parts between two hyphens");
  Require(guest->RoomNo.empty() && guest->EnterTime.empty() && guest->ProvinceCode.empty(),
          "the card fills none of the hotel's fields");
  if (kind == CardKind::Resident) {
    Require(guest->CountryCode.empty(), "a resident card has no country");
  } else {
    Require(guest->Nationality.empty(), "only a resident card has a nation");
  }
  if (kind == CardKind::Permit) {
    Require(guest->CountryCode.empty() || guest->CountryCode == "HKG" ||
                guest->CountryCode == "MAC" || guest->CountryCode == "TWN",
            "a permit's country is its region's");
  }
  if (kind == CardKind::Foreign2017 || kind == CardKind::Foreign2023) {
    Require(guest->Address.empty(), "a foreign card has no address");
  }

  const std::unique_ptr<TGuest> withChinese = Guest(text, chinese);
  Require(withChinese != nullptr, "the name option does not decide whether a card reads");
  withChinese->Name = guest->Name;
  Require(GuestToXml(*withChinese) == GuestToXml(*guest), "the name option changes the name only");

  const std::string xml = GuestToXml(*guest);
  Require(xml.rfind("<Guest><RoomNo></RoomNo>", 0) == 0, "the guest's XML can be made");
  // <Guest>, twelve elements and </Guest>: whatever the card holds adds or ends none.
  Require(std::count(xml.begin(), xml.end(), '<') == 26, "no card text becomes markup");
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::CheckCardText(data, size);
  return 0;
}
