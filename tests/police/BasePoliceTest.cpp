#include <gtest/gtest.h>

#include "SampleGuest.h"
#include "police/BasePolice.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

TEST(GuestToXmlTest, DeviceRecordGivesEveryElementInOrder) {
  EXPECT_EQ(GuestToXml(SampleGuest("0")),
            Gbk("<Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
                "<IdCardNo>11010119900307877X</IdCardNo><Name>李晓明</Name>"
                "<Nationality>汉</Nationality><GenderID>0</GenderID>"
                "<SalutationID>1</SalutationID><CountryCode></CountryCode>"
                "<ProvinceCode></ProvinceCode><Address>北京市东城区南池子大街11号</Address>"
                "<Birthday>1990-03-07</Birthday></Guest>"));
}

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

TEST(GuestToXmlTest, SalutationIsGenderPlusOne) {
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
  static const char* const cases[] = {"",    " 1", "1 ", "+1",  "$1",
                                      "0x1", "-",  "a",  "1.0", "2147483648"};
  for (const char* genderId : cases) {
    EXPECT_THROW(GuestToXml(SampleGuest(genderId)), ConvertError) << '"' << genderId << '"';
  }
  EXPECT_THROW(GuestToXml(TGuest{}), ConvertError);
}

TEST(GuestToXmlTest, MarkupInValuesIsCopiedUnchanged) {
  TGuest guest = SampleGuest("1");
  guest.Name = "A<B&C";
  guest.Address = "</Address>&amp;";
  const std::string xml = GuestToXml(guest);
  EXPECT_NE(xml.find("<Name>A<B&C</Name>"), std::string::npos);
  EXPECT_NE(xml.find("<Address></Address>&amp;</Address>"), std::string::npos);
}

}  // namespace
}  // namespace vireo::test
