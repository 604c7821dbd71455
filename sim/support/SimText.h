#pragma once

// GBK, the devices' code page, to and from the UTF-8 of the simulators' settings and traces.

#include <string>
#include <string_view>

namespace vireo::sim {

// A null `gbk` gives empty text.
std::string Utf8FromGbk(const char* gbk);
// A character that GBK lacks becomes "?".
std::string GbkFromUtf8(std::string_view utf8);

}  // namespace vireo::sim
