#pragma once

#include <filesystem>
#include <string>

namespace vireo {

// The device port chosen in the port dialog: key PortName of section DoorlockOption in
// Option.ini. Reads and writes that key only.
class TOption {
 public:
  explicit TOption(std::filesystem::path fileName);

  void Load();        // "COM1" when the file or key is missing; a present empty value stays empty
  void Save() const;  // throws IniWriteError

  const std::filesystem::path FileName;
  std::string PortName = "COM1";
};

}  // namespace vireo
