#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vireo {

// "Unable to write to <path>": a key of the settings file could not be written.
class IniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A profile (INI) file with the rules the settings rely on: section and key names match
// without regard to letter case; a value is the text after the first "=", trimmed of blanks,
// without one pair of matching quotation marks (" or ') around all of it, and read up to 2047
// characters; integers are decimal or hexadecimal after "0x", "0X" or "$"; each write changes
// one key and keeps every other line of the file byte for byte, and writes the value as given
// (no quotes added). The file is GBK text and values are GBK. A missing file reads as empty.
// A symbolic link in the file's place is never followed: it reads as empty and is not written.
class IniFile {
 public:
  explicit IniFile(std::filesystem::path fileName);
  virtual ~IniFile() = default;
  IniFile(const IniFile&) = default;
  IniFile& operator=(const IniFile&) = default;

  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& fallback) const;
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Each write reads the file, changes the one key and replaces the whole file: a missing file
  // is created, a missing section is added at the end with the key, a key line already there is
  // replaced (the first one of the first section of that name), another key is added after the
  // last key line of its section. New lines end in CR LF. `value` is one line.
  // The new content goes to a file beside the old one, which it then replaces (see
  // ReplaceFileContent): the file keeps its permissions (a new one is readable by its owner and
  // group only), and nothing ever sees it cut short. So the folder, not only the file, must be
  // writable.
  // Throws IniWriteError when the key cannot be written: the file cannot be read, may not be
  // written, is a symbolic link, or the disk is full; the file is then left as it was, byte for byte.
  // Virtual so that a test can make a chosen write fail; the other writes go through it.
  virtual void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  const std::filesystem::path& FileName() const { return fileName_; }

 private:
  std::filesystem::path fileName_;
};

}  // namespace vireo
