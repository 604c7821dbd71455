#include "police/IdReaderPolice.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

// Byte offset and length in UTF-16 units of each card field that the guest record takes.
struct Field {
  std::size_t offset;
  std::size_t units;
};

// The resident card, and the permit where it shares the resident card's places.
constexpr Field kName{0, 15};
constexpr Field kGender{30, 1};
constexpr Field kNation{32, 2};
constexpr Field kBirth{36, 8};
constexpr Field kAddress{52, 35};
constexpr Field kIdNo{122, 18};

// The unit that tells the kinds apart; resident cards hold a blank or a zero there.
constexpr std::size_t kTypeFlagOffset = 248;

constexpr Field kForeign2017EnglishName{0, 60};
constexpr Field kForeign2017Gender{120, 1};
constexpr Field kForeign2017IdNo{122, 15};
constexpr Field kForeign2017Nationality{152, 3};
constexpr Field kForeign2017ChineseName{158, 15};
constexpr Field kForeign2017Birth{220, 8};

constexpr Field kForeign2023ChineseName{0, 15};
constexpr Field kForeign2023Gender{30, 1};
constexpr Field kForeign2023Birth{36, 8};
// The English name does not fit its first place; the card goes on with it at the second.
constexpr Field kForeign2023EnglishName{52, 35};
constexpr Field kForeign2023EnglishNameRest{220, 11};
constexpr Field kForeign2023IdNo{122, 18};
constexpr Field kForeign2023Nationality{242, 3};

std::string Converted(const CardText& text, Field field) {
  return GbkFromUtf16Le(text.data() + field.offset, field.units);
}

std::string Trimmed(const CardText& text, Field field) {
  return TrimControl(Converted(text, field));
}

// Both places as one text, so that a character is never cut between them.
std::string JoinedTrimmed(const CardText& text, Field first, Field rest) {
  std::vector<unsigned char> units(text.data() + first.offset,
                                   text.data() + first.offset + 2 * first.units);
  units.insert(units.end(), text.data() + rest.offset, text.data() + rest.offset + 2 * rest.units);
  return TrimControl(GbkFromUtf16Le(units.data(), first.units + rest.units));
}

// "yyyymmdd" to "yyyy-mm-dd"; a shorter text gives what it has between the hyphens.
std::string HyphenatedDate(std::string_view date) {
  const auto part = [date](std::size_t begin, std::size_t count) {
    return begin < date.size() ? std::string(date.substr(begin, count)) : std::string();
  };
  return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2);
}

std::string GenderId(const CardText& text, Field gender) {
  return std::string(1, Converted(text, gender) == "1" ? '0' : '1');
}

// The region of a permit by its number's first two digits; empty for any other start.
std::string PermitCountryCode(std::string_view number) {
  static constexpr std::pair<std::string_view, std::string_view> kRegions[] = {
      {"81", "HKG"}, {"82", "MAC"}, {"83", "TWN"}};
  for (const auto& [prefix, code] : kRegions) {
    if (number.substr(0, 2) == prefix) return std::string(code);
  }
  return {};
}

void FillPermit(const CardText& text, const CardOptions& options, TGuest& guest) {
  guest.Kind = CardKind::Permit;
  guest.IdCardTypeID = options.PermitCardTypeID;
  guest.Name = Trimmed(text, kName);
  guest.GenderID = GenderId(text, kGender);
  // The resident card's nation field is reserved on a permit: never read as a code.
  guest.Birthday = HyphenatedDate(Trimmed(text, kBirth));
  guest.Address = Trimmed(text, kAddress);
  guest.IdCardNo = Trimmed(text, kIdNo);
  guest.CountryCode = PermitCountryCode(guest.IdCardNo);
}

// What both foreign layouts share: their type code, and the name the hotel chose. Neither card
// has an address or a nation; their nationality's letters go as the country.
void FillForeign(const CardOptions& options, std::string englishName, std::string chineseName,
                 TGuest& guest) {
  guest.IdCardTypeID = options.ForeignCardTypeID;
  guest.Name = options.ChineseForeignName && !chineseName.empty() ? std::move(chineseName)
                                                                  : std::move(englishName);
}

void FillForeign2017(const CardText& text, const CardOptions& options, TGuest& guest) {
  guest.Kind = CardKind::Foreign2017;
  FillForeign(options, Trimmed(text, kForeign2017EnglishName),
              Trimmed(text, kForeign2017ChineseName), guest);
  guest.GenderID = GenderId(text, kForeign2017Gender);
  guest.Birthday = HyphenatedDate(Trimmed(text, kForeign2017Birth));
  guest.IdCardNo = Trimmed(text, kForeign2017IdNo);
  guest.CountryCode = Trimmed(text, kForeign2017Nationality);
}

void FillForeign2023(const CardText& text, const CardOptions& options, TGuest& guest) {
  guest.Kind = CardKind::Foreign2023;
  FillForeign(options, JoinedTrimmed(text, kForeign2023EnglishName, kForeign2023EnglishNameRest),
              Trimmed(text, kForeign2023ChineseName), guest);
  guest.GenderID = GenderId(text, kForeign2023Gender);
  guest.Birthday = HyphenatedDate(Trimmed(text, kForeign2023Birth));
  guest.IdCardNo = Trimmed(text, kForeign2023IdNo);
  guest.CountryCode = Trimmed(text, kForeign2023Nationality);
}

const std::array<std::string, 58>& NationNames() {
  static const std::array<std::string, 58> names = [] {
    static constexpr const char* kUtf8[] = {
        "",       "汉",   "蒙古",     "回",   "藏",     "维吾尔", "苗",   "彝",       "壮",
        "布依",   "朝鲜", "满",       "侗",   "瑶",     "白",     "土家", "哈尼",     "哈萨克",
        "傣",     "黎",   "傈僳",     "佤",   "畲",     "高山",   "拉祜", "水",       "东乡",
        "纳西",   "景颇", "柯尔克孜", "土",   "达斡尔", "仫佬",   "羌",   "布朗",     "撒拉",
        "毛南",   "仡佬", "锡伯",     "阿昌", "普米",   "塔吉克", "怒",   "乌孜别克", "俄罗斯",
        "鄂温克", "德昂", "保安",     "裕固", "京",     "塔塔尔", "独龙", "鄂伦春",   "赫哲",
        "门巴",   "珞巴", "基诺",     "其它"};
    static_assert(std::size(kUtf8) == 58);
    std::array<std::string, 58> gbk;
    for (std::size_t i = 0; i < gbk.size(); ++i) gbk[i] = Gbk(kUtf8[i]);
    return gbk;
  }();
  return names;
}

}  // namespace

TIdReaderPolice::TIdReaderPolice(TLogFile& log, std::filesystem::path libraryDir,
                                 std::function<void()> showOption, CardOptions options)
    : log_(log),
      showOption_(std::move(showOption)),
      options_(options),
      reader_(std::move(libraryDir)) {}

void TIdReaderPolice::ShowOption() {
  if (showOption_) showOption_();
}

std::unique_ptr<TGuest> TIdReaderPolice::ReadGuest() {
  std::string problem;
  return ReadGuestWithProblem(problem);
}

std::unique_ptr<TGuest> TIdReaderPolice::ReadGuestWithProblem(std::string& problem) {
  const std::lock_guard<ClientTurnLock> lock(readLock_);
  static const std::string kFailed = Gbk("读卡内信息失败: ");
  CardText text{};
  std::string message;
  problem.clear();
  if (!reader_.ReadIdCard(text, message)) {
    log_.WriteLog(kFailed + message, LogLevel::kError);
    problem = message;
    return nullptr;
  }
  // A photo decoder complaint left in `message` does not concern the guest record.
  try {
    return GuestFromCardText(text, options_);
  } catch (const UnsupportedCardError& unsupported) {
    log_.WriteLog(kFailed + unsupported.what(), LogLevel::kError);
    problem = unsupported.what();
    return nullptr;
  }
}

std::string TIdReaderPolice::GetNationName(int code) {
  static const std::string kForeign = Gbk("外国人入籍");
  if (code == 98) return kForeign;
  if (code < 1 || code >= static_cast<int>(NationNames().size())) return {};
  return NationNames()[static_cast<std::size_t>(code)];
}

std::unique_ptr<TGuest> TIdReaderPolice::GuestFromCardText(const CardText& text,
                                                           const CardOptions& options) {
  auto guest = std::make_unique<TGuest>();
  const char16_t flag =
      static_cast<char16_t>(text[kTypeFlagOffset] | (text[kTypeFlagOffset + 1] << 8));
  switch (flag) {
    case u'J':
      FillPermit(text, options, *guest);
      return guest;
    case u'I':
      FillForeign2017(text, options, *guest);
      return guest;
    case u'Y':
      FillForeign2023(text, options, *guest);
      return guest;
    default:
      break;
  }
  // A kind that may come is refused rather than read in another kind's layout.
  if (flag >= u'A' && flag <= u'Z') {
    throw UnsupportedCardError(Gbk("不支持的证件类型“") + static_cast<char>(flag) + Gbk("”"));
  }
  guest->Name = Trimmed(text, kName);
  guest->GenderID = std::string(1, Converted(text, kGender) == "1" ? '0' : '1');
  guest->Nationality = TrimControl(GetNationName(DecimalStrToInt(Converted(text, kNation))));
  guest->Birthday = HyphenatedDate(Trimmed(text, kBirth));
  guest->Address = Trimmed(text, kAddress);
  guest->IdCardNo = Trimmed(text, kIdNo);
  return guest;
}

}  // namespace vireo
