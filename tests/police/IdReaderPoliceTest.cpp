#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "PoliceTestSupport.h"
#include "police/IdReaderPolice.h"
#include "settings/LogFile.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

TEST(GetNationNameTest, CodesOfTheTableGiveTheirNames) {
  static const struct {
    int code;
    const char* name;
  } cases[] = {{1, "汉"},    {2, "蒙古"},        {5, "维吾尔"},    {10, "朝鲜"},
               {22, "畲"},   {29, "柯尔克孜"},   {43, "乌孜别克"}, {56, "基诺"},
               {57, "其它"}, {98, "外国人入籍"}, {0, ""},          {58, ""},
               {97, ""},     {99, ""},           {-1, ""},         {-98, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(TIdReaderPolice::GetNationName(c.code), Gbk(c.name)) << c.code;
  }
}

// A card text as the reader library writes it: UTF-16LE fields, each padded to its width.
struct Card {
  std::u16string name = u"李晓明";
  std::u16string gender = u"1";
  std::u16string nation = u"01";
  std::u16string birth = u"19900307";
  std::u16string address = u"北京市东城区南池子大街11号";
  std::u16string idNo = u"11010119900307877X";
  char16_t pad = u' ';
};

CardText Encode(const Card& card) {
  CardText text{};
  std::u16string units(128, card.pad);
  const auto put = [&](const std::u16string& value, std::size_t offset, std::size_t width) {
    std::u16string field = value.substr(0, width);
    field.resize(width, card.pad);
    units.replace(offset / 2, width, field);
  };
  put(card.name, 0, 15);
  put(card.gender, 30, 1);
  put(card.nation, 32, 2);
  put(card.birth, 36, 8);
  put(card.address, 52, 35);
  put(card.idNo, 122, 18);
  for (std::size_t i = 0; i < units.size(); ++i) {
    text[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    text[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
  return text;
}

struct Expected {
  const char* name = "李晓明";
  const char* genderId = "0";
  const char* nationality = "汉";
  const char* birthday = "1990-03-07";
  const char* address = "北京市东城区南池子大街11号";
  const char* idCardNo = "11010119900307877X";
};

void ExpectGuest(const TGuest& guest, const Expected& expected) {
  EXPECT_EQ(guest.Name, Gbk(expected.name));
  EXPECT_EQ(guest.GenderID, expected.genderId);
  EXPECT_EQ(guest.Nationality, Gbk(expected.nationality));
  EXPECT_EQ(guest.Birthday, expected.birthday);
  EXPECT_EQ(guest.Address, Gbk(expected.address));
  EXPECT_EQ(guest.IdCardNo, expected.idCardNo);
  EXPECT_EQ(guest.RoomNo, "");
  EXPECT_EQ(guest.EnterTime, "");
  EXPECT_EQ(guest.CountryCode, "");
  EXPECT_EQ(guest.ProvinceCode, "");
}

TEST(GuestFromCardTextTest, FieldsAreConvertedAndMapped) {
  static const struct {
    const char* what;
    Card card;
    Expected expected;
  } cases[] = {
      {"sample card", {}, {}},
      {"woman", {.gender = u"2"}, {.genderId = "1"}},
      {"blank gender", {.gender = u" "}, {.genderId = "1"}},
      {"zero gender", {.gender = std::u16string(1, u'\0')}, {.genderId = "1"}},
      {"full-width one", {.gender = u"１"}, {.genderId = "1"}},
      {"naturalised", {.nation = u"98"}, {.nationality = "外国人入籍"}},
      {"other nation", {.nation = u"57"}, {.nationality = "其它"}},
      {"nation 00", {.nation = u"00"}, {.nationality = ""}},
      {"nation 58", {.nation = u"58"}, {.nationality = ""}},
      {"nation 97", {.nation = u"97"}, {.nationality = ""}},
      {"no birth date", {.birth = u""}, {.birthday = "--"}},
      {"year only", {.birth = u"1990"}, {.birthday = "1990--"}},
      {"year and month", {.birth = u"199003"}, {.birthday = "1990-03-"}},
      {"birth date after blanks", {.birth = u"  199003"}, {.birthday = "1990-03-"}},
      {"blanks around the name", {.name = u" \t李晓明\r\n"}, {}},
      {"zero padding", {.pad = u'\0'}, {}},
      {"character outside GBK", {.name = u"李ก明"}, {.name = "李?明"}},
      {"character beyond U+FFFF", {.name = u"李\U00020000明"}, {.name = "李?明"}},
      {"name of full width",
       {.name = u"一二三四五六七八九十一二三四五六"},
       {.name = "一二三四五六七八九十一二三四五"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto guest = TIdReaderPolice::GuestFromCardText(Encode(c.card));
    ASSERT_NE(guest, nullptr);
    ExpectGuest(*guest, c.expected);
  }
}

TEST(GuestFromCardTextTest, NationCodeThatIsNoNumberFails) {
  for (const std::u16string nation : {u"ab", u"  ", u" 1", u"1 ", u"$1", u"０１"}) {
    EXPECT_THROW(TIdReaderPolice::GuestFromCardText(Encode({.nation = nation})), ConvertError);
  }
  Card zeroPadded{.nation = u"1", .pad = u'\0'};
  EXPECT_THROW(TIdReaderPolice::GuestFromCardText(Encode(zeroPadded)), ConvertError);
}

class IdReaderPoliceTest : public SimReaderTest {
 protected:
  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }

  TLogFile log_{dir_ / "police.LOG"};
  TIdReaderPolice device_{log_, LibraryDir(), {}};
};

TEST_F(IdReaderPoliceTest, CardOnTheReaderGivesTheGuest) {
  const auto guest = device_.ReadGuest();
  ASSERT_NE(guest, nullptr);
  ExpectGuest(*guest, {});
  EXPECT_TRUE(Log().empty());
}

TEST_F(IdReaderPoliceTest, CardFieldsTravelFromTheReaderIntoTheGuest) {
  WriteIni("[Card]\nName=  王五\nGender=\nNation=98\nBirth=\nAddress=上海市ก路\nIdNo=310101\n");
  const auto guest = device_.ReadGuest();
  ASSERT_NE(guest, nullptr);
  ExpectGuest(*guest, {.name = "王五",
                       .genderId = "1",
                       .nationality = "外国人入籍",
                       .birthday = "--",
                       .address = "上海市?路",
                       .idCardNo = "310101"});
}

TEST_F(IdReaderPoliceTest, UnreadableCardIsLoggedAndGivesNoGuestAndItsReason) {
  static const struct {
    const char* ini;
    const char* message;
  } cases[] = {
      {"Ports=", "端口打开失败，请检测相应的端口或者重新连接读卡器！"},
      {"FindMisses=2", "未放卡或者卡未放好，请重新放卡！"},
      {"SelectMisses=2", "读卡失败！"},
      {"ReadFails=1", "读卡失败！"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    WriteIni(std::string("[Reader]\n") + c.ini + "\n");
    EXPECT_EQ(device_.ReadGuest(), nullptr) << c.ini;
    expected.push_back(Gbk("读卡内信息失败: ") + Gbk(c.message));
    // The Test command shows the reader's own message.
    std::string problem = "earlier";
    EXPECT_EQ(device_.ReadGuestWithProblem(problem), nullptr) << c.ini;
    EXPECT_EQ(problem, Gbk(c.message)) << c.ini;
    expected.push_back(expected.back());
  }
  EXPECT_EQ(Log(), expected);
  WriteIni("");
  std::string problem = "earlier";
  EXPECT_NE(device_.ReadGuestWithProblem(problem), nullptr);
  EXPECT_TRUE(problem.empty());
}

TEST_F(IdReaderPoliceTest, PhotoDecoderComplaintIsDropped) {
  WriteIni("[Reader]\nBmpResult=-1\n");
  EXPECT_NE(device_.ReadGuest(), nullptr);
  EXPECT_TRUE(Log().empty());
}

TEST_F(IdReaderPoliceTest, ErrorsDuringTheReadReachTheCallerUnlogged) {
  WriteIni("[Card]\nNation=ab\n");
  EXPECT_THROW(device_.ReadGuest(), ConvertError);
  WriteIni("[Reader]\nReadFails=2\n");
  EXPECT_THROW(device_.ReadGuest(), std::runtime_error);
  EXPECT_TRUE(Log().empty());
  // The lock is not left held.
  WriteIni("");
  EXPECT_NE(device_.ReadGuest(), nullptr);
}

TEST_F(IdReaderPoliceTest, MissingReaderLibraryIsLoggedNamingTheFile) {
  const TempDir empty;
  TIdReaderPolice device(log_, empty.Path(), {});
  EXPECT_EQ(device.ReadGuest(), nullptr);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind(Gbk("读卡内信息失败: 无法加载读卡器库 libsdtapi.so: "), 0), 0u) << log[0];
}

TEST_F(IdReaderPoliceTest, ConcurrentReadsDoNotOverlap) {
  constexpr int kThreads = 4;
  constexpr int kReadsEach = 3;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  std::atomic<int> guests{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReadsEach; ++i) guests += device_.ReadGuest() != nullptr ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(guests, kThreads * kReadsEach);
  std::vector<std::string> block = {"SDT_OpenPort 1001 -> 144"};
  for (const auto& line : CardReadTrace(1001, 2)) block.push_back(line);
  std::vector<std::string> expected;
  for (int i = 0; i < kThreads * kReadsEach; ++i) {
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(TraceLines(), expected);
}

TEST(IdReaderPoliceOptionTest, ShowOptionCallsTheHook) {
  TempDir dir;
  TLogFile log(dir / "police.LOG");
  int shown = 0;
  TIdReaderPolice device(log, dir.Path(), [&] { ++shown; });
  device.ShowOption();
  EXPECT_EQ(shown, 1);
  TIdReaderPolice withoutDialog(log, dir.Path(), {});
  withoutDialog.ShowOption();
  EXPECT_FALSE(std::filesystem::exists(log.FileName()));
}

}  // namespace
}  // namespace vireo::test
