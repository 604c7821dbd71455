#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vireo {

// The system settings in Option.ini: the listener port of each mode, the administrator
// password and the door-lock options. Loaded once at start-up; written back key by key by
// Save, which only the password change calls. Main thread only, except that worker threads
// read the ports and door-lock options, which do not change after Load.
class TSysOption {
 public:
  // `initialPassword` is the installation's initial administrator password, in force while
  // the file has no Password key (see ReadInitialPassword). Reads nothing.
  TSysOption(std::filesystem::path fileName, std::string initialPassword);

  void Load();
  // Throws IniWriteError ("Unable to write to <path>") at the first key it cannot write; the
  // keys before it stay written.
  void Save() const;

  // Exact, case-sensitive; constant-time for the hashed form. `entry` is GBK.
  bool IsPassword(const std::string& entry) const;
  // Keeps the new password hashed with a fresh random salt; Save writes it.
  void SetPassword(const std::string& password);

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

 private:
  std::string initialPassword_;
};

// The initial administrator password of the installation, from the file `InitialPassword.ini`
// beside the programs ([SysOption] InitialPassword=...). An installation without it has no
// initial password: no entry is accepted until Option.ini holds a password.
std::string ReadInitialPassword(const std::filesystem::path& dir, bool* found = nullptr);

}  // namespace vireo
