#include "police/IdReaderPolice.h"

#include <array>
#include <string_view>

#include "settings/LogFile.h"
#include "text/Text.h"

namespace vireo {
namespace {

// Byte offset and length in UTF-16 units of each card field that the guest record takes.
struct Field {
  std::size_t offset;
  std::size_t units;
};
constexpr Field kName{0, 15};
constexpr Field kGender{30, 1};
constexpr Field kNation{32, 2};
constexpr Field kBirth{36, 8};
constexpr Field kAddress{52, 35};
constexpr Field kIdNo{122, 18};

std::string Converted(const CardText& text, Field field) {
  return GbkFromUtf16Le(text.data() + field.offset, field.units);
}

std::string Trimmed(const CardText& text, Field field) {
  return TrimControl(Converted(text, field));
}

// "yyyymmdd" to "yyyy-mm-dd"; a shorter text gives what it has between the hyphens.
std::string HyphenatedDate(std::string_view date) {
  const auto part = [date](std::size_t begin, std::size_t count) {
    return begin < date.size() ? std::string(date.substr(begin, count)) : std::string();
  };
  return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2);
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
                                 std::function<void()> showOption)
    : log_(log), showOption_(std::move(showOption)), reader_(std::move(libraryDir)) {}

void TIdReaderPolice::ShowOption() {
  if (showOption_) showOption_();
}

std::unique_ptr<TGuest> TIdReaderPolice::ReadGuest() {
  const std::lock_guard<std::mutex> lock(readLock_);
  CardText text{};
  std::string message;
  if (!reader_.ReadIdCard(text, message)) {
    static const std::string kFailed = Gbk("读卡内信息失败: ");
    log_.WriteLog(kFailed + message, LogLevel::kError);
    return nullptr;
  }
  // A photo decoder complaint left in `message` does not concern the guest record.
  return GuestFromCardText(text);
}

std::string TIdReaderPolice::GetNationName(int code) {
  static const std::string kForeign = Gbk("外国人入籍");
  if (code == 98) return kForeign;
  if (code < 1 || code >= static_cast<int>(NationNames().size())) return {};
  return NationNames()[static_cast<std::size_t>(code)];
}

std::unique_ptr<TGuest> TIdReaderPolice::GuestFromCardText(const CardText& text) {
  auto guest = std::make_unique<TGuest>();
  guest->Name = Trimmed(text, kName);
  guest->GenderID = std::string(1, Converted(text, kGender) == "1" ? '0' : '1');
  guest->Nationality = TrimControl(GetNationName(DecimalStrToInt(Converted(text, kNation))));
  guest->Birthday = HyphenatedDate(Trimmed(text, kBirth));
  guest->Address = Trimmed(text, kAddress);
  guest->IdCardNo = Trimmed(text, kIdNo);
  return guest;
}

}  // namespace vireo
