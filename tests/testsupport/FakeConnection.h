#pragma once

#include <string>
#include <string_view>

#include "net/Connection.h"

namespace vireo::test {

// A connection that keeps what was written to it.
class FakeConnection : public Connection {
 public:
  void Write(std::string_view bytes) override {
    ++writes;
    written.append(bytes);
  }
  std::string written;
  int writes = 0;
};

}  // namespace vireo::test
