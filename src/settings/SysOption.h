#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vireo {

class IniFile;

// The system settings in Option.ini: the listener port of each mode, the administrator
// password, the door-lock options and the listener's limits. Loaded once at start-up; written
// back key by key by Save, which only the password change calls. Main thread only, except that
// worker threads read the ports and door-lock options, which do not change after Load.
class TSysOption {
 public:
  // `initialPassword` is the installation's initial administrator password, in force while
  // the file has no Password key (see ReadInitialPassword); without one no entry is accepted
  // until a password is set. Reads nothing.
  TSysOption(std::filesystem::path fileName, std::optional<std::string> initialPassword);

  // Every key takes its default when the file, its section or the key is missing or unreadable.
  void Load();
  // Writes the nine keys one by one, Password always in the hashed form (a clear password is
  // hashed with a fresh salt first; with no password at all the key is left out). Throws
  // IniWriteError ("Unable to write to <path>") at the first key it cannot write; the keys
  // before it stay written. May throw std::runtime_error when no random salt can be had.
  void Save() const;
  // Save through `file`, which must be for FileName.
  void SaveTo(IniFile& file) const;

  // Exact, case-sensitive; constant-time for the hashed form. `entry` is GBK.
  bool IsPassword(const std::string& entry) const;
  // Keeps the new password hashed with a fresh random salt; Save writes it.
  void SetPassword(const std::string& password);
  // False only while no password is known: no initial password and no Password key.
  bool HasPassword() const { return hasPassword_; }

  std::int32_t DoorlockPortNo = 8886;
  bool UseNativeDoorlockDb = false;
  bool SaveDoorlockRecord = false;
  std::int32_t PolicePortNo = 8885;
  std::int32_t MemberPortNo = 8883;
  std::int32_t ScanPortNo = 8881;
  const std::filesystem::path FileName;
  // The stored form: a hashed form (see PasswordHash.h) or, from older files and the
  // initial password, a clear one. Never logged or shown.
  std::string Password;
  std::int32_t DelayMinutes = 0;
  std::int32_t DelayMinutes2 = 0;

  // The listener's limits, in [SysOption]. Only read: Save leaves their lines as they are, so
  // they are set by hand. Taken as read; the listener says what it cannot use.
  std::int32_t RequestTimeout = 60;       // seconds to send a whole request; 0 or less: no limit
  std::int32_t MaxConnections = 4096;     // connections open at once; 0 or less: no cap
  std::string ListenAddress = "0.0.0.0";  // the IPv4 address to listen on; 0.0.0.0: all
  // IPv4 addresses and CIDR ranges, comma-separated; empty: all. Without the key, only this
  // machine and the private networks (see ClientFilter).
  std::optional<std::string> AllowedClients;
  std::int32_t MaxConnectionsPerClient = 64;  // open at once from one address; 0 or less: no cap
  std::int32_t MaxWorkers = 16;               // requests handled at once; 0 or less: no bound
  std::int32_t MaxQueuedPerClient = 8;  // requests of one address waiting; 0 or less: no bound

  // The log's keeping of personal data, in [SysOption]; only read, like the listener's limits.
  std::int32_t LogKeepDays =
      0;                     // daily logs older than this many days are deleted; 0 or less: none
  bool LogGuestData = true;  // false: the ID number, address, birthday and guest name are masked

  // The police program's cards other than the resident card, in [PoliceOption]; only read. A
  // value that Load cannot use leaves the default and a line in PoliceOptionNotices.
  std::int32_t ForeignName = 0;  // 0: a foreign card's English name; 1: its Chinese name if any
  std::int32_t PermitCardTypeID = 11;   // the permit's type code for the front desk, 1..9999
  std::int32_t ForeignCardTypeID = 11;  // the foreign cards' type code, 1..9999
  // GBK: one line for each [PoliceOption] value of the file that is not a decimal number in its
  // range, naming the key, the value and the default in force; for the police program's log.
  std::vector<std::string> PoliceOptionNotices;

 private:
  std::optional<std::string> initialPassword_;
  bool hasPassword_ = false;
};

// The initial administrator password of the installation, from the file `InitialPassword.ini`
// beside the programs ([SysOption] InitialPassword=...), ready for the TSysOption constructor.
// A missing file or key, or an empty value, gives no password (and `*found` false): such an
// installation accepts no entry until Option.ini holds a password.
std::optional<std::string> ReadInitialPassword(const std::filesystem::path& dir,
                                               bool* found = nullptr);

// For an installation in `dir` without any password (HasPassword false): one line of GBK text
// saying that no administrator password is set, so that every entry is refused, and how to set
// one, naming InitialPassword.ini and Option.ini in `dir` with their full paths.
std::string NoPasswordNotice(const std::filesystem::path& dir);

}  // namespace vireo
