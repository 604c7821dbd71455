#include "settings/Option.h"

#include <utility>

#include "settings/IniFile.h"

namespace vireo {

TOption::TOption(std::filesystem::path fileName) : FileName(std::move(fileName)) {}

void TOption::Load() {
  PortName = IniFile(FileName).ReadString("DoorlockOption", "PortName", "COM1");
}

void TOption::Save() const {
  IniFile ini(FileName);
  ini.WriteString("DoorlockOption", "PortName", PortName);
}

}  // namespace vireo
