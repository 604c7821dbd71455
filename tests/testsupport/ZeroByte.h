#pragma once

// The zero byte that ends every request and every reply on the wire.

#include <string>

namespace vireo::test {

inline std::string Zero() { return std::string(1, '\0'); }

}  // namespace vireo::test
