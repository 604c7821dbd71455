// The police device over the simulated reader: every kind of card, its layout byte by byte and
// the guest it gives. One file above the usual size: most of it is the card texts' builders and
// tables, which the cases share.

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

// Codes without a name give an empty string, not an error. The negative ones matter too: -98 must
// not be taken for 98.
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
  // The defaults are the sample card. A case names just the fields it changes, and each value may
  // be shorter or longer than its field.
  std::u16string name = u"李晓明";
  std::u16string gender = u"1";
  std::u16string nation = u"01";
  std::u16string birth = u"19900307";
  std::u16string address = u"北京市东城区南池子大街11号";
  std::u16string idNo = u"11010119900307877X";
  // Fills the rest of each field and the gaps between fields; the zero case stands for a card
  // padded with zero units.
  char16_t pad = u' ';
};

// Builds the 256 bytes of a resident card from 128 UTF-16 units. The units start as padding, each
// field is laid over its place, and the result is split into bytes at the end.
CardText Encode(const Card& card) {
  CardText text{};
  std::u16string units(128, card.pad);
  const auto put = [&](const std::u16string& value, std::size_t offset, std::size_t width) {
    // Cutting first and filling afterwards gives exactly `width` units, so the replacement below
    // never moves a later field. A name of 16 characters keeps its first 15.
    std::u16string field = value.substr(0, width);
    field.resize(width, card.pad);
    // Offsets are in bytes, widths in units. The address at byte 52 starts at unit 26 and fills 35
    // units, up to unit 61, where the number at byte 122 begins.
    units.replace(offset / 2, width, field);
  };
  put(card.name, 0, 15);
  put(card.gender, 30, 1);
  put(card.nation, 32, 2);
  put(card.birth, 36, 8);
  put(card.address, 52, 35);
  put(card.idNo, 122, 18);
  for (std::size_t i = 0; i < units.size(); ++i) {
    // The low byte goes first: the unit 0x674E is stored as 4E 67.
    text[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    text[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
  return text;
}

// What the default Card must become: gender "1" turns into "0", nation "01" into its name, and the
// birth date gets its dashes. A case again states just what differs.
struct Expected {
  const char* name = "李晓明";
  const char* genderId = "0";
  const char* nationality = "汉";
  const char* birthday = "1990-03-07";
  const char* address = "北京市东城区南池子大街11号";
  const char* idCardNo = "11010119900307877X";
};

// Expected texts are UTF-8 here and are turned into GBK where they may hold Chinese. The last four
// fields are not filled from a resident card and must stay empty.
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
    // Gender is "0" for a plain "1" alone: a blank, a zero unit and even a full-width one all give
    // "1". Blanks, tabs and line ends around a name are dropped, and zero padding must read like
    // blank padding.
    Card card;
    // The birth date is trimmed, then cut into 4, 2 and 2 characters with dashes between, whatever
    // is there: "  199003" gives "1990-03-" and nothing gives "--". A character GBK lacks becomes
    // one "?", also when it takes two UTF-16 units, as U+20000 does.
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
  // Unlike the gender, the nation is read strictly: a blank on either side, a "$" prefix or
  // full-width digits make the whole card fail.
  for (const std::u16string nation : {u"ab", u"  ", u" 1", u"1 ", u"$1", u"０１"}) {
    EXPECT_THROW(TIdReaderPolice::GuestFromCardText(Encode({.nation = nation})), ConvertError);
  }
  // The field then holds "1" and a zero unit. The zero does not end the number early, so this
  // fails instead of being read as nation 1.
  Card zeroPadded{.nation = u"1", .pad = u'\0'};
  EXPECT_THROW(TIdReaderPolice::GuestFromCardText(Encode(zeroPadded)), ConvertError);
}

// A card text of any layout: each value at its byte offset, padded with blanks to its width.
struct Placed {
  std::size_t offset;
  std::size_t width;
  std::u16string value;
};

// Places the fields in the order of the list, so of two entries for one place the later wins; With
// depends on that. Places not named hold blanks, the flag's included.
CardText Lay(const std::vector<Placed>& fields) {
  CardText text{};
  std::u16string units(128, u' ');
  for (const Placed& field : fields) {
    // Cut and filled to the exact width, as in Encode, so that the fields after it keep their
    // offsets.
    std::u16string value = field.value.substr(0, field.width);
    value.resize(field.width, u' ');
    units.replace(field.offset / 2, field.width, value);
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    text[2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    text[2 * i + 1] = static_cast<unsigned char>(units[i] >> 8);
  }
  return text;
}

// The byte offset of the unit that tells the kinds of card apart: "J" for a permit, "I" and "Y"
// for the two foreign layouts. It lies past the resident fields, which end at byte 158, so in a
// text made by Encode it holds padding.
constexpr std::size_t kFlag = 248;

// Shares the resident places for name, gender, birth date, address and number. `reserved` sits at
// byte 32, where a resident card has its nation, and must not be read as one.
std::vector<Placed> PermitCard(std::u16string idNo = u"810000199208150020",
                               std::u16string reserved = u"  ") {
  return {{0, 15, u"陈美玲"},
          {30, 1, u"2"},
          {32, 2, reserved},
          {36, 8, u"19920815"},
          {52, 35, u"广东省深圳市福田区福华一路88号"},
          {122, 18, idNo},
          {158, 15, u"深圳市公安局"},
          {188, 8, u"20200101"},
          {204, 8, u"20300101"},
          {220, 9, u"H12345678"},
          {238, 2, u"01"},
          {kFlag, 1, u"J"}};
}

// The English name takes the first 120 bytes, across the places where other layouts keep gender,
// nation, birth date and address. Here the gender is at byte 120 and the birth date at 220.
std::vector<Placed> Foreign2017Card(std::u16string english = u"SMITH JOHN WILLIAM",
                                    std::u16string chinese = u"") {
  return {{0, 60, english},      {120, 1, u"1"},        {122, 15, u"USA110079031501"},
          {152, 3, u"USA"},      {158, 15, chinese},    {188, 8, u"20170601"},
          {204, 8, u"20270601"}, {220, 8, u"19790315"}, {236, 2, u"01"},
          {240, 4, u"1500"},     {kFlag, 1, u"I"}};
}

// The English name as the card holds it: its first 35 characters, the rest at byte 220.
std::vector<Placed> Foreign2023Card(std::u16string english = u"GARCIA LOPEZ MARIA FERNANDA",
                                    std::u16string chinese = u"") {
  // The whole name is passed for byte 52 and Lay cuts it to 35 characters; the remainder goes to
  // byte 220, where 11 more fit. A name can thus hold 46 characters, and what lies beyond is lost.
  const std::u16string rest = english.size() > 35 ? english.substr(35) : u"";
  return {{0, 15, chinese},      {30, 1, u"2"},         {32, 2, u"01"},
          {36, 8, u"19850620"},  {52, 35, english},     {122, 18, u"932684198506200028"},
          {188, 8, u"20240101"}, {204, 8, u"20340101"}, {220, 11, rest},
          {242, 3, u"ESP"},      {kFlag, 1, u"Y"},      {250, 3, u""}};
}

// Appends the extra fields to a sample. They replace what the sample has at the same place because
// Lay writes them later.
template <class... Extra>
std::vector<Placed> With(std::vector<Placed> card, Extra... extra) {
  (card.push_back(extra), ...);
  return card;
}

// What a card other than a resident's must give. Nationality is missing here because it has to be
// empty for each of these kinds, which the test checks for every case.
struct ExpectedKind {
  CardKind kind;
  std::int32_t typeId;
  const char* name;  // UTF-8
  const char* genderId;
  const char* birthday;
  const char* address;
  const char* idCardNo;
  const char* countryCode;
};

TEST(GuestFromCardTextTest, EachKindIsReadInItsOwnLayout) {
  const CardOptions chinese{.ChineseForeignName = true};
  // Two different codes, so a permit given the foreign code, or the other way round, would show.
  // Without options each kind keeps type code 11.
  const CardOptions codes{.PermitCardTypeID = 14, .ForeignCardTypeID = 9999};
  const ExpectedKind hongKong{
      CardKind::Permit,     11,   "陈美玲", "1", "1992-08-15", "广东省深圳市福田区福华一路88号",
      "810000199208150020", "HKG"};
  // Neither foreign layout has an address, so it must come out empty, although bytes 52 and up,
  // the address on other cards, hold part of a name.
  const ExpectedKind smith{CardKind::Foreign2017, 11, "SMITH JOHN WILLIAM", "0",
                           "1979-03-15",          "", "USA110079031501",    "USA"};
  const ExpectedKind garcia{CardKind::Foreign2023, 11, "GARCIA LOPEZ MARIA FERNANDA", "1",
                            "1985-06-20",          "", "932684198506200028",          "ESP"};
  // A sample's guest with another name or type code, or a permit with another number.
  const auto but = [](ExpectedKind expected, const char* name, std::int32_t typeId = 11) {
    expected.name = name;
    expected.typeId = typeId;
    return expected;
  };
  // The country follows from the start of the number: 810000 gives HKG, 820000 MAC and 830000 TWN.
  // Any other start, such as 440300, leaves it empty without failing the card.
  const auto permit = [&](const char* idCardNo, const char* countryCode) {
    ExpectedKind expected = hongKong;
    expected.idCardNo = idCardNo;
    expected.countryCode = countryCode;
    return expected;
  };
  const auto man = [](ExpectedKind expected) {
    expected.genderId = "0";
    return expected;
  };
  // Exactly 60 characters, so no padding follows the name. The next unit is the gender, and
  // reading one unit too many would add a "1" to the name.
  const std::u16string sixty = u"WOLFESCHLEGELSTEINHAUSENBERGERDORFF HUBERT BLAINE WOLFE SMIT";
  // The break falls on the blank between two words, and in the middle of a word.
  const std::u16string atBlank = u"ABCDEFGHIJ KLMNOPQRST UVWXYZABCDEFG HIJKL MNOP";
  // Here the first place also ends in "G", but "H" follows directly; a blank put between the
  // places would split the word.
  const std::u16string inWord = u"ABCDEFGHIJ KLMNOPQRST UVWXYZABCDEFGHIJKL MNOP";
  // Of these 51 characters 35 and 11 fit, so the name ends at "MNOPQ" and the last five are
  // missing.
  const std::u16string tooLong = u"ABCDEFGHIJ KLMNOPQRST UVWXYZABCDEFGHIJKL MNOPQRSTUV";

  // A foreign card gives its English name unless the Chinese one is both asked for and present;
  // asking for it on a card without one falls back to the English name. The permit with "ab" at
  // byte 32 must be read normally, where a resident card would fail on its nation.
  const struct {
    const char* what;
    std::vector<Placed> card;
    CardOptions options;
    ExpectedKind expected;
  } cases[] = {
      {"permit of Hong Kong", PermitCard(), {}, hongKong},
      {"permit of Macao",
       PermitCard(u"820000199208150020"),
       {},
       permit("820000199208150020", "MAC")},
      {"permit of Taiwan",
       PermitCard(u"830000199208150020"),
       {},
       permit("830000199208150020", "TWN")},
      {"permit of no known region",
       PermitCard(u"440300199208150020"),
       {},
       permit("440300199208150020", "")},
      {"permit, letters where the nation would be",
       PermitCard(u"810000199208150020", u"ab"),
       {},
       hongKong},
      {"permit with its type code", PermitCard(), codes, but(hongKong, "陈美玲", 14)},
      {"2017 card without a Chinese name", Foreign2017Card(), {}, smith},
      {"2017 card without a Chinese name, Chinese asked for", Foreign2017Card(), chinese, smith},
      {"2017 card with a Chinese name",
       Foreign2017Card(u"SMITH JOHN WILLIAM", u"史密斯"),
       {},
       smith},
      {"2017 card with a Chinese name, Chinese asked for",
       Foreign2017Card(u"SMITH JOHN WILLIAM", u"史密斯"), chinese, but(smith, "史密斯")},
      {"2017 card with its type code", Foreign2017Card(), codes,
       but(smith, "SMITH JOHN WILLIAM", 9999)},
      {"2017 English name filling its field",
       Foreign2017Card(sixty),
       {},
       but(smith, "WOLFESCHLEGELSTEINHAUSENBERGERDORFF HUBERT BLAINE WOLFE SMIT")},
      {"2023 card without a Chinese name", Foreign2023Card(), {}, garcia},
      {"2023 card without a Chinese name, Chinese asked for", Foreign2023Card(), chinese, garcia},
      {"2023 card with a Chinese name",
       Foreign2023Card(u"GARCIA LOPEZ MARIA FERNANDA", u"玛丽亚"),
       {},
       garcia},
      {"2023 card with a Chinese name, Chinese asked for",
       Foreign2023Card(u"GARCIA LOPEZ MARIA FERNANDA", u"玛丽亚"), chinese, but(garcia, "玛丽亚")},
      {"2023 card of a man", With(Foreign2023Card(), Placed{30, 1, u"1"}), {}, man(garcia)},
      {"2023 card with its type code", Foreign2023Card(), codes,
       but(garcia, "GARCIA LOPEZ MARIA FERNANDA", 9999)},
      {"2023 English name broken at a blank",
       Foreign2023Card(atBlank),
       {},
       but(garcia, "ABCDEFGHIJ KLMNOPQRST UVWXYZABCDEFG HIJKL MNOP")},
      {"2023 English name broken in a word",
       Foreign2023Card(inWord),
       {},
       but(garcia, "ABCDEFGHIJ KLMNOPQRST UVWXYZABCDEFGHIJKL MNOP")},
      {"2023 English name filling both places",
       Foreign2023Card(tooLong),
       {},
       but(garcia, "ABCDEFGHIJ KLMNOPQRST UVWXYZABCDEFGHIJKL MNOPQ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto guest = TIdReaderPolice::GuestFromCardText(Lay(c.card), c.options);
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->Kind, c.expected.kind);
    EXPECT_EQ(guest->IdCardTypeID, c.expected.typeId);
    EXPECT_EQ(guest->Name, Gbk(c.expected.name));
    EXPECT_EQ(guest->GenderID, c.expected.genderId);
    // The 2023 sample holds "01" at byte 32, which on a resident card names a nation; in this
    // layout it must not be taken for one.
    EXPECT_EQ(guest->Nationality, "");
    EXPECT_EQ(guest->Birthday, c.expected.birthday);
    EXPECT_EQ(guest->Address, Gbk(c.expected.address));
    EXPECT_EQ(guest->IdCardNo, c.expected.idCardNo);
    EXPECT_EQ(guest->CountryCode, c.expected.countryCode);
    EXPECT_EQ(guest->RoomNo, "");
    EXPECT_EQ(guest->EnterTime, "");
    EXPECT_EQ(guest->ProvinceCode, "");
  }
}

// Whatever sits at the flag's place that is no uppercase Latin letter, the card is a resident
// card, read as it always was; the options concern the other kinds only.
TEST(GuestFromCardTextTest, AnythingButAnUppercaseLetterAtTheFlagIsAResidentCard) {
  // Every option is set, so one that reached a resident card would change its type code from 11.
  const CardOptions options{
      .ChineseForeignName = true, .PermitCardTypeID = 14, .ForeignCardTypeID = 15};
  // "@" and "[" are the neighbours of "A" and "Z" in ASCII, so they test both ends of the range.
  // The last three units have the low bytes of "Y", "J" and "I" (0x4E59, 0x014A, 0x0149);
  // comparing the low byte alone would take them for known kinds.
  const std::u16string flags[] = {
      std::u16string(1, u'\0'), u" ", u"j", u"y", u"1", u"Ｊ", u"@", u"[",
      // A letter's code in the low byte only: the unit is another character.
      u"乙", u"\u014A", u"\u0149"};
  for (const std::u16string& flag : flags) {
    Card card;
    const CardText text = [&] {
      CardText resident = Encode(card);
      // Encode knows no flag, so it is written into the finished bytes, low byte first like the
      // other units.
      resident[kFlag] = static_cast<unsigned char>(flag[0] & 0xFF);
      resident[kFlag + 1] = static_cast<unsigned char>(flag[0] >> 8);
      return resident;
    }();
    const auto guest = TIdReaderPolice::GuestFromCardText(text, options);
    // The flag is printed as a number because some of these units cannot be shown as text.
    ASSERT_NE(guest, nullptr) << static_cast<int>(flag[0]);
    ExpectGuest(*guest, {});
    EXPECT_EQ(guest->Kind, CardKind::Resident);
    EXPECT_EQ(guest->IdCardTypeID, 11);
  }
}

// A kind the program has no layout for is refused, not read in another kind's layout; not even
// a number of nine digits makes a foreign card of it.
TEST(GuestFromCardTextTest, AnUnknownUppercaseFlagIsRefusedNamingIt) {
  for (const char16_t flag : {u'A', u'H', u'X', u'Z'}) {
    const std::string letter(1, static_cast<char>(flag));
    // Both cards are complete and readable apart from the flag, so the refusal can come from the
    // flag alone and not from a bad field.
    const std::vector<Placed> cards[] = {
        With(Foreign2023Card(), Placed{kFlag, 1, std::u16string(1, flag)}),
        With(PermitCard(), Placed{kFlag, 1, std::u16string(1, flag)}),
    };
    for (const auto& card : cards) {
      // Caught by hand because the message is compared too. If nothing is thrown, ADD_FAILURE
      // reports it; an exception of another type passes this handler and fails the test.
      try {
        TIdReaderPolice::GuestFromCardText(Lay(card));
        ADD_FAILURE() << "no refusal for " << letter;
      } catch (const UnsupportedCardError& error) {
        EXPECT_EQ(error.what(), Gbk("不支持的证件类型“" + letter + "”"));
      }
    }
  }
}

// The two foreign layouts share one name: the difference between them matters to the parser, not
// to the operator.
TEST(CardKindNameTest, EachKindHasTheNameTheOperatorKnows) {
  EXPECT_EQ(CardKindName(CardKind::Resident), Gbk("居民身份证"));
  EXPECT_EQ(CardKindName(CardKind::Permit), Gbk("港澳台居民居住证"));
  EXPECT_EQ(CardKindName(CardKind::Foreign2017), Gbk("外国人永久居留身份证"));
  EXPECT_EQ(CardKindName(CardKind::Foreign2023), Gbk("外国人永久居留身份证"));
}

class IdReaderPoliceTest : public SimReaderTest {
 protected:
  // Reads the entries from the log file itself. They add up over a whole test, so a test that
  // reads several cards compares the full list at the end.
  std::vector<std::string> Log() const { return LogEntries(log_.FileName()); }

  TLogFile log_{dir_ / "police.LOG"};
  // Takes the log declared above it, which therefore has to come first. The empty braces stand for
  // no options dialog, and the card options keep their defaults.
  TIdReaderPolice device_{log_, LibraryDir(), {}};
};

TEST_F(IdReaderPoliceTest, CardOnTheReaderGivesTheGuest) {
  const auto guest = device_.ReadGuest();
  ASSERT_NE(guest, nullptr);
  ExpectGuest(*guest, {});
  EXPECT_TRUE(Log().empty());
}

TEST_F(IdReaderPoliceTest, CardFieldsTravelFromTheReaderIntoTheGuest) {
  // WriteIni sets the card the simulated reader shows at the next read. The blanks before the name
  // must be dropped, the empty gender gives "1", the letter outside GBK becomes "?", and the short
  // number comes back without its padding.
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
  // Reader settings that make a read fail at different steps, each with the message it must give.
  // The device is the same throughout, so a failed read must not spoil the next one.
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
    // The log entry is the fixed prefix followed by the reader's message, while `problem` below
    // gets the message without the prefix.
    expected.push_back(Gbk("读卡内信息失败: ") + Gbk(c.message));
    // The Test command shows the reader's own message.
    std::string problem = "earlier";
    // The text set beforehand shows that a failure replaces the old reason instead of adding to
    // it.
    EXPECT_EQ(device_.ReadGuestWithProblem(problem), nullptr) << c.ini;
    EXPECT_EQ(problem, Gbk(c.message)) << c.ini;
    // The second read is logged just like the first, so each case adds the same entry twice.
    expected.push_back(expected.back());
  }
  // A kind of card the program does not read is a reason of its own, not a reader's fault.
  WriteIni("[Card]\nFlag=X\n");
  std::string unsupported;
  EXPECT_EQ(device_.ReadGuestWithProblem(unsupported), nullptr);
  EXPECT_EQ(unsupported, Gbk("不支持的证件类型“X”"));
  expected.push_back(Gbk("读卡内信息失败: 不支持的证件类型“X”"));
  // Nine entries: two for each of the four reader failures and one for the unknown kind.
  EXPECT_EQ(Log(), expected);
  WriteIni("");
  std::string problem = "earlier";
  EXPECT_NE(device_.ReadGuestWithProblem(problem), nullptr);
  // A successful read clears the reason, so a caller never shows that of an earlier card.
  EXPECT_TRUE(problem.empty());
}

TEST_F(IdReaderPoliceTest, PhotoDecoderComplaintIsDropped) {
  WriteIni("[Reader]\nBmpResult=-1\n");
  EXPECT_NE(device_.ReadGuest(), nullptr);
  EXPECT_TRUE(Log().empty());
}

TEST_F(IdReaderPoliceTest, ErrorsDuringTheReadReachTheCallerUnlogged) {
  // Unlike a reader failure, a nation that is no number is not turned into a null guest and a log
  // entry: the exception goes through to the caller, who must be ready for it.
  WriteIni("[Card]\nNation=ab\n");
  EXPECT_THROW(device_.ReadGuest(), ConvertError);
  // With 1 this setting gives a logged message and no guest, as tested above; with 2 the read
  // throws instead.
  WriteIni("[Reader]\nReadFails=2\n");
  EXPECT_THROW(device_.ReadGuest(), std::runtime_error);
  EXPECT_TRUE(Log().empty());
  // The lock is not left held.
  WriteIni("");
  // If an exception had left the lock held, this read would not come back.
  EXPECT_NE(device_.ReadGuest(), nullptr);
}

TEST_F(IdReaderPoliceTest, MissingReaderLibraryIsLoggedNamingTheFile) {
  // A directory without the reader library. The device is still constructed; the failure appears
  // at the first read, as a log entry and a null guest.
  const TempDir empty;
  TIdReaderPolice device(log_, empty.Path(), {});
  EXPECT_EQ(device.ReadGuest(), nullptr);
  const auto log = Log();
  // Stops the test here if the entry is missing, since log[0] on an empty vector would be
  // undefined.
  ASSERT_EQ(log.size(), 1u);
  // rfind from position 0 is a test for "starts with". The loader's own text follows the colon and
  // differs between systems, so it is not compared.
  EXPECT_EQ(log[0].rfind(Gbk("读卡内信息失败: 无法加载读卡器库 libsdtapi.so: "), 0), 0u) << log[0];
}

TEST_F(IdReaderPoliceTest, ConcurrentReadsDoNotOverlap) {
  constexpr int kThreads = 4;
  constexpr int kReadsEach = 3;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  // The threads add to it at the same time, hence atomic; it is read after all of them have been
  // joined.
  std::atomic<int> guests{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kReadsEach; ++i) guests += device_.ReadGuest() != nullptr ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(guests, kThreads * kReadsEach);
  // The trace of one complete read, from opening the port on. Twelve reads must give twelve such
  // blocks one after another; if two reads overlapped, their lines would be mixed.
  std::vector<std::string> block = {"SDT_OpenPort 1001 -> 144"};
  for (const auto& line : CardReadTrace(1001, 2)) block.push_back(line);
  std::vector<std::string> expected;
  for (int i = 0; i < kThreads * kReadsEach; ++i) {
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(TraceLines(), expected);
}

// Each kind from the simulated reader's samples, with the options of the device.
TEST_F(IdReaderPoliceTest, EveryKindOfCardTravelsFromTheReaderIntoTheGuest) {
  // A device of its own, since the one of the fixture has no card options. With 14, 15 and the
  // default 11, the type code shows which kind the card was taken for.
  TIdReaderPolice device(
      log_, LibraryDir(), {},
      {.ChineseForeignName = true, .PermitCardTypeID = 14, .ForeignCardTypeID = 15});
  // "Foreign2023" and "passport" test the simulated reader: the kind's name is accepted in either
  // case, and an unknown one gives the resident sample.
  static const struct {
    const char* kind;
    CardKind expected;
    std::int32_t typeId;
    const char* name;
    const char* idCardNo;
    const char* countryCode;
  } cases[] = {
      {"resident", CardKind::Resident, 11, "李晓明", "11010119900307877X", ""},
      {"permit", CardKind::Permit, 14, "陈美玲", "810000199208150020", "HKG"},
      {"foreign2017", CardKind::Foreign2017, 15, "史密斯", "USA110079031501", "USA"},
      {"foreign2023", CardKind::Foreign2023, 15, "玛丽亚", "932684198506200028", "ESP"},
      {"Foreign2023", CardKind::Foreign2023, 15, "玛丽亚", "932684198506200028", "ESP"},
      {"passport", CardKind::Resident, 11, "李晓明", "11010119900307877X", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    WriteIni(std::string("[Card]\nKind=") + c.kind + "\n");
    const auto guest = device.ReadGuest();
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->Kind, c.expected);
    EXPECT_EQ(guest->IdCardTypeID, c.typeId);
    EXPECT_EQ(guest->Name, Gbk(c.name));
    EXPECT_EQ(guest->IdCardNo, c.idCardNo);
    EXPECT_EQ(guest->CountryCode, c.countryCode);
  }
  // The 2023 English name longer than its first place comes back whole.
  WriteIni(
      "[Card]\nKind=foreign2023\nChineseName=\n"
      "EnglishName=GARCIA LOPEZ DE LA FUENTE MARIA FERNANDA\n");
  // The name has 40 characters, 35 in the first place and 5 in the second. The device asks for
  // Chinese names, but this card has none, so the English one is used.
  const auto guest = device.ReadGuest();
  ASSERT_NE(guest, nullptr);
  EXPECT_EQ(guest->Name, "GARCIA LOPEZ DE LA FUENTE MARIA FERNANDA");
  EXPECT_TRUE(Log().empty());
}

TEST_F(IdReaderPoliceTest, AnUnknownKindIsLoggedAndGivesNoGuest) {
  WriteIni("[Card]\nFlag=X\n");
  // GuestFromCardText throws for this flag; ReadGuest turns that into a log entry and a null
  // guest, so a caller handles it like a reader failure.
  EXPECT_EQ(device_.ReadGuest(), nullptr);
  EXPECT_EQ(Log(), std::vector<std::string>{Gbk("读卡内信息失败: 不支持的证件类型“X”")});
  // A zero unit at the flag is a resident card, as before the flag was read.
  WriteIni("[Card]\nFlag=\n");
  const auto guest = device_.ReadGuest();
  ASSERT_NE(guest, nullptr);
  ExpectGuest(*guest, {});
}

TEST(IdReaderPoliceOptionTest, ShowOptionCallsTheHook) {
  TempDir dir;
  TLogFile log(dir / "police.LOG");
  int shown = 0;
  TIdReaderPolice device(log, dir.Path(), [&] { ++shown; });
  device.ShowOption();
  EXPECT_EQ(shown, 1);
  // Calling an empty std::function throws std::bad_function_call, so ShowOption has to test the
  // hook first.
  TIdReaderPolice withoutDialog(log, dir.Path(), {});
  withoutDialog.ShowOption();
  // Neither making a device over a directory without the library nor ShowOption may write a log
  // entry, so the file has not even been created.
  EXPECT_FALSE(std::filesystem::exists(log.FileName()));
}

}  // namespace
}  // namespace vireo::test
