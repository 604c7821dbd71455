#include "settings/SysOption.h"

#include <utility>

#include "settings/IniFile.h"
#include "settings/PasswordHash.h"
#include "text/Convert.h"
#include "text/Text.h"

namespace vireo {
namespace {

constexpr std::string_view kSysOption = "SysOption";
constexpr std::string_view kDoorlockOption = "DoorlockOption";
constexpr std::string_view kPoliceOption = "PoliceOption";
constexpr std::string_view kInitialPasswordFile = "InitialPassword.ini";

// A path as the file system gives it is Unicode (UTF-8 here), but the texts of the program are
// GBK; a character that GBK lacks becomes "?".
std::string GbkPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return Gbk(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// A [PoliceOption] value, as a code that a front-desk system receives: decimal digits only (no
// sign, blank or hexadecimal form), from `low` to `high`. Absent: `fallback` quietly; any other
// text: `fallback` and a line saying so, which `expected` completes.
std::int32_t ReadPoliceCode(const IniFile& ini, std::string_view key, std::int32_t low,
                            std::int32_t high, std::int32_t fallback, const char* expected,
                            std::vector<std::string>& notices) {
  const std::optional<std::string> value = ini.Read(kPoliceOption, key);
  if (!value) return fallback;
  constexpr std::size_t kMostDigits = 9;  // within 32 bits whatever the digits
  std::int32_t code = 0;
  if (!value->empty() && value->size() <= kMostDigits &&
      value->find_first_not_of("0123456789") == std::string::npos) {
    code = StrToInt(*value);
    if (code >= low && code <= high) return code;
  }
  notices.push_back(Gbk("Option.ini 中 [PoliceOption] 的 ") + std::string(key) + "=" + *value +
                    Gbk(std::string(" 不可用：应为 ") + expected + "，按默认值 ") +
                    IntToStr(fallback) + Gbk(" 处理"));
  return fallback;
}

}  // namespace

TSysOption::TSysOption(std::filesystem::path fileName, std::optional<std::string> initialPassword)
    : FileName(std::move(fileName)),
      Password(initialPassword.value_or(std::string())),
      initialPassword_(std::move(initialPassword)),
      hasPassword_(initialPassword_.has_value()) {}

void TSysOption::Load() {
  const IniFile ini(FileName);
  if (auto stored = ini.Read(kSysOption, "Password")) {
    Password = std::move(*stored);
    hasPassword_ = true;
  } else {
    Password = initialPassword_.value_or(std::string());
    hasPassword_ = initialPassword_.has_value();
  }
  DoorlockPortNo = ini.ReadInteger(kSysOption, "DoorlockPortNo", 8886);
  PolicePortNo = ini.ReadInteger(kSysOption, "PolicePortNo", 8885);
  MemberPortNo = ini.ReadInteger(kSysOption, "MemberPortNo", 8883);
  ScanPortNo = ini.ReadInteger(kSysOption, "ScanPortNo", 8881);
  DelayMinutes = ini.ReadInteger(kDoorlockOption, "DelayMinutes", 0);
  DelayMinutes2 = ini.ReadInteger(kDoorlockOption, "DelayMinutes2", 0);
  UseNativeDoorlockDb = ini.ReadBool(kDoorlockOption, "UseNativeDoorlockDb", false);
  SaveDoorlockRecord = ini.ReadBool(kDoorlockOption, "SaveDoorlockRecord", false);
  RequestTimeout = ini.ReadInteger(kSysOption, "RequestTimeout", 60);
  MaxConnections = ini.ReadInteger(kSysOption, "MaxConnections", 4096);
  ListenAddress = ini.ReadString(kSysOption, "ListenAddress", "0.0.0.0");
  AllowedClients = ini.Read(kSysOption, "AllowedClients");
  MaxConnectionsPerClient = ini.ReadInteger(kSysOption, "MaxConnectionsPerClient", 64);
  MaxWorkers = ini.ReadInteger(kSysOption, "MaxWorkers", 16);
  MaxQueuedPerClient = ini.ReadInteger(kSysOption, "MaxQueuedPerClient", 8);
  LogKeepDays = ini.ReadInteger(kSysOption, "LogKeepDays", 0);
  LogGuestData = ini.ReadBool(kSysOption, "LogGuestData", true);
  PoliceOptionNotices.clear();
  ForeignName = ReadPoliceCode(ini, "ForeignName", 0, 1, 0, "0 或 1", PoliceOptionNotices);
  PermitCardTypeID = ReadPoliceCode(ini, "PermitCardTypeID", 1, 9999, 11,
                                    "1 到 9999 之间的十进制数", PoliceOptionNotices);
  ForeignCardTypeID = ReadPoliceCode(ini, "ForeignCardTypeID", 1, 9999, 11,
                                     "1 到 9999 之间的十进制数", PoliceOptionNotices);
}

void TSysOption::Save() const {
  IniFile ini(FileName);
  SaveTo(ini);
}

void TSysOption::SaveTo(IniFile& ini) const {
  if (hasPassword_) {
    // A password still in clear (an older file, the initial one) never reaches the file.
    ini.WriteString(kSysOption, "Password",
                    IsHashedForm(Password) ? Password : HashPassword(Password));
  }
  ini.WriteInteger(kSysOption, "DoorlockPortNo", DoorlockPortNo);
  ini.WriteInteger(kSysOption, "PolicePortNo", PolicePortNo);
  ini.WriteInteger(kSysOption, "MemberPortNo", MemberPortNo);
  ini.WriteInteger(kSysOption, "ScanPortNo", ScanPortNo);
  ini.WriteInteger(kDoorlockOption, "DelayMinutes", DelayMinutes);
  ini.WriteInteger(kDoorlockOption, "DelayMinutes2", DelayMinutes2);
  ini.WriteBool(kDoorlockOption, "UseNativeDoorlockDb", UseNativeDoorlockDb);
  ini.WriteBool(kDoorlockOption, "SaveDoorlockRecord", SaveDoorlockRecord);
}

bool TSysOption::IsPassword(const std::string& entry) const {
  if (!hasPassword_) return false;
  if (IsHashedForm(Password)) return VerifyPassword(entry, Password);
  return ConstantTimeEquals(entry, Password);
}

void TSysOption::SetPassword(const std::string& password) {
  Password = HashPassword(password);
  hasPassword_ = true;
}

std::optional<std::string> ReadInitialPassword(const std::filesystem::path& dir, bool* found) {
  auto value = IniFile(dir / kInitialPasswordFile).Read(kSysOption, "InitialPassword");
  // An empty value would let an empty entry pass every administrator prompt.
  if (value && value->empty()) value.reset();
  if (found != nullptr) *found = value.has_value();
  return value;
}

std::string NoPasswordNotice(const std::filesystem::path& dir) {
  const std::string initial = GbkPath(dir / kInitialPasswordFile);
  const std::string option = GbkPath(dir / "Option.ini");
  return Gbk("未设置管理员密码，任何密码都不会被接受：初始密码文件 ") + initial +
         Gbk(" 不存在或其中的 InitialPassword 为空，") + option + Gbk(" 中也没有 Password。请在 ") +
         initial + Gbk(" 的 [SysOption] 节中写入 InitialPassword=<密码>，或在 ") + option +
         Gbk(" 的 [SysOption] 节中写入 Password=<密码>，然后重新启动本程序。");
}

}  // namespace vireo
