// The card text file of the ID-card reader ("wz.txt"), as the police device turns it into the
// guest record: the file's first 290 bytes in a zeroed buffer, as the reader's read leaves them.
// Whatever the file holds, either the nation code is no number (ConvertError) or a guest comes
// out whose XML can be made.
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

void CheckCardText(const std::uint8_t* data, std::size_t size) {
  CardText text{};
  std::copy_n(data, std::min(size, text.size()), text.begin());

  std::unique_ptr<TGuest> guest;
  try {
    guest = TIdReaderPolice::GuestFromCardText(text);
  } catch (const ConvertError&) {
    return;
  }
  Require(guest != nullptr, "a card that reads gives a guest");
  Require(guest->GenderID == "0" || guest->GenderID == "1", "the gender is 0 or 1");
  Require(Trimmed(guest->Name) && Trimmed(guest->Address) && Trimmed(guest->IdCardNo) &&
              Trimmed(guest->Nationality),
          "the fields are trimmed");
  Require(std::count(guest->Birthday.begin(), guest->Birthday.end(), '-') >= 2 &&
              guest->Birthday.size() <= 10,
          "the birthday is its parts between two hyphens");
  Require(guest->RoomNo.empty() && guest->EnterTime.empty() && guest->CountryCode.empty() &&
              guest->ProvinceCode.empty(),
          "the card fills none of the hotel's fields");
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
