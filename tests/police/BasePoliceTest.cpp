/*
 * Fixes the text GuestToXml makes from a TGuest: the order of the elements, empty ones included,
 * the salutation worked out from the gender, and the escaping of markup. Expected texts are either
 * written out in full or made by replacing one element in a sample's output, so a change anywhere
 * else in the text shows as well. A gender that is not a decimal integer gives no text but a
 * ConvertError.
 */
#include <gtest/gtest.h>

#include "SampleGuest.h"
#include "police/BasePolice.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

// Room, time, country and province are empty in this record, yet their elements must still be
// there. The Chinese values are GBK in the record, so the expected text is converted as well.
TEST(GuestToXmlTest, DeviceRecordGivesEveryElementInOrder) {
  EXPECT_EQ(GuestToXml(SampleGuest("0")),
            Gbk("<Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
                "<IdCardNo>11010119900307877X</IdCardNo><Name>李晓明</Name>"
                "<Nationality>汉</Nationality><GenderID>0</GenderID>"
                "<SalutationID>1</SalutationID><CountryCode></CountryCode>"
                "<ProvinceCode></ProvinceCode><Address>北京市东城区南池子大街11号</Address>"
                "<Birthday>1990-03-07</Birthday></Guest>"));
}

// Each field set here has a value of its own, so two swapped elements would show. The type code is
// left alone and must come out as 11; gender 1 gives salutation 2.
TEST(GuestToXmlTest, EveryFieldStandsInItsElement) {
  TGuest guest;
  guest.RoomNo = "0808";
  guest.EnterTime = "2024-05-01 12:00:00";
  guest.IdCardNo = "id";
  guest.Name = "name";
  guest.Nationality = "nation";
  guest.GenderID = "1";
  guest.CountryCode = "CHN";
  guest.ProvinceCode = "11";
  guest.Address = "address";
  guest.Birthday = "birthday";
  EXPECT_EQ(GuestToXml(guest),
            "<Guest><RoomNo>0808</RoomNo><EnterTime>2024-05-01 12:00:00</EnterTime>"
            "<IdCardTypeID>11</IdCardTypeID><IdCardNo>id</IdCardNo><Name>name</Name>"
            "<Nationality>nation</Nationality><GenderID>1</GenderID>"
            "<SalutationID>2</SalutationID><CountryCode>CHN</CountryCode>"
            "<ProvinceCode>11</ProvinceCode><Address>address</Address>"
            "<Birthday>birthday</Birthday></Guest>");
}

// The type code is the record's, the rest of the element as for a resident card.
TEST(GuestToXmlTest, TypeCodeIsTheRecords) {
  const std::string resident = GuestToXml(SampleGuest());
  for (const std::int32_t code : {1, 11, 14, 9999}) {
    TGuest guest = SampleGuest();
    // The kind must leave no trace in the text: just the type code may differ from the resident's.
    guest.Kind = CardKind::Foreign2023;
    guest.IdCardTypeID = code;
    std::string expected = resident;
    const std::string element = "<IdCardTypeID>11</IdCardTypeID>";
    expected.replace(expected.find(element), element.size(),
                     "<IdCardTypeID>" + std::to_string(code) + "</IdCardTypeID>");
    EXPECT_EQ(GuestToXml(guest), expected) << code;
  }
}

TEST(GuestToXmlTest, SalutationIsGenderPlusOne) {
  // The gender is copied as text but added to as a number: "007" stays "007" in its element and
  // gives 8. "2147483647" gives 2147483648, so the sum must not be made in 32 bits.
  static const struct {
    const char* genderId;
    const char* salutation;
  } cases[] = {{"0", "1"},  {"1", "2"},   {"-1", "0"},
               {"9", "10"}, {"007", "8"}, {"2147483647", "2147483648"}};
  for (const auto& c : cases) {
    const std::string xml = GuestToXml(SampleGuest(c.genderId));
    EXPECT_NE(xml.find(std::string("<GenderID>") + c.genderId + "</GenderID><SalutationID>" +
                       c.salutation + "</SalutationID>"),
              std::string::npos)
        << c.genderId;
  }
}

TEST(GuestToXmlTest, GenderThatIsNoDecimalIntegerFails) {
  // Blanks, a plus sign, hexadecimal forms and fractions are refused, not skipped or cut off. The
  // last value is one more than a 32-bit integer holds.
  static const char* const cases[] = {"",    " 1", "1 ", "+1",  "$1",
                                      "0x1", "-",  "a",  "1.0", "2147483648"};
  for (const char* genderId : cases) {
    EXPECT_THROW(GuestToXml(SampleGuest(genderId)), ConvertError) << '"' << genderId << '"';
  }
  // A guest whose gender was never set fails as well, rather than getting a default salutation.
  EXPECT_THROW(GuestToXml(TGuest{}), ConvertError);
}

// A card's text must not be able to end an element or add one: each value's "&", "<" and ">"
// are written as references, whichever field holds them, and the reply keeps its elements.
TEST(GuestToXmlTest, MarkupInValuesIsEscapedInEveryField) {
  static const struct {
    const char* element;
    // A pointer to member lets one loop fill each field in turn. GenderID is not in the table,
    // since anything but an integer there throws.
    std::string TGuest::*field;
  } fields[] = {
      {"RoomNo", &TGuest::RoomNo},
      {"EnterTime", &TGuest::EnterTime},
      {"IdCardNo", &TGuest::IdCardNo},
      {"Name", &TGuest::Name},
      {"Nationality", &TGuest::Nationality},
      {"CountryCode", &TGuest::CountryCode},
      {"ProvinceCode", &TGuest::ProvinceCode},
      {"Address", &TGuest::Address},
      {"Birthday", &TGuest::Birthday},
  };
  // A value that already looks escaped is escaped again: "&amp;" must become "&amp;amp;", or a
  // reader of the XML would get back "&" instead of the text stored.
  static const struct {
    std::string value;
    std::string text;
  } values[] = {
      {"A<B&C", "A&lt;B&amp;C"},
      {"</Name><IdCardNo>1</IdCardNo>", "&lt;/Name&gt;&lt;IdCardNo&gt;1&lt;/IdCardNo&gt;"},
      {"&amp;", "&amp;amp;"},
      {Gbk("<李晓明>"), "&lt;" + Gbk("李晓明") + "&gt;"},
  };
  const std::string sample = GuestToXml(SampleGuest("1"));
  for (const auto& f : fields) {
    for (const auto& v : values) {
      // The values are GBK; the trace turns them into UTF-8 so that a failure message can be read.
      SCOPED_TRACE(std::string(f.element) + " = " + Utf8FromGbk(v.value));
      TGuest guest = SampleGuest("1");
      // The tags are part of the text searched for, so the right element is found even where the
      // sample's value is empty, as in "<RoomNo></RoomNo>".
      const std::string before =
          "<" + std::string(f.element) + ">" + guest.*f.field + "</" + f.element + ">";
      guest.*f.field = v.value;
      std::string expected = sample;
      expected.replace(expected.find(before), before.size(),
                       "<" + std::string(f.element) + ">" + v.text + "</" + f.element + ">");
      EXPECT_EQ(GuestToXml(guest), expected);
    }
  }
}

}  // namespace
}  // namespace vireo::test
