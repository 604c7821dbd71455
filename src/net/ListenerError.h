#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vireo {

// The listener could not start: a setting that does not parse, or the network refused. what() is
// GBK, shown to whoever runs the program.
class ListenerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The port could not be bound (taken by another program, or not allowed): what() is the network
// layer's message (GBK), as for any ListenerError.
class PortUnavailableError : public ListenerError {
 public:
  PortUnavailableError(const std::string& systemText, std::uint16_t port)
      : ListenerError(systemText), port_(port) {}
  std::uint16_t Port() const { return port_; }

 private:
  std::uint16_t port_;
};

}  // namespace vireo
