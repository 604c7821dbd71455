#pragma once

// Command-line and file helpers shared by the benchmark programs.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace vireo::bench {

// "--name value" pairs; anything else is an error.
class Arguments {
 public:
  Arguments(int argc, char** argv) {
    for (int i = 1; i < argc; i += 2) {
      const std::string name = argv[i];
      if (name.rfind("--", 0) != 0 || i + 1 >= argc)
        throw std::invalid_argument("bad argument " + name);
      values_[name.substr(2)] = argv[i + 1];
    }
  }

  std::optional<std::string> Text(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  std::string RequiredText(const std::string& name) const {
    if (auto value = Text(name)) return *value;
    throw std::invalid_argument("--" + name + " is required");
  }

  long Number(const std::string& name, long fallback) const {
    const auto value = Text(name);
    if (!value) return fallback;
    std::size_t used = 0;
    const long number = std::stol(*value, &used);
    if (used != value->size() || number < 0)
      throw std::invalid_argument("bad number for --" + name);
    return number;
  }

  std::uint16_t Port() const {
    const long port = Number("port", -1);
    if (port < 1 || port > 65535) throw std::invalid_argument("--port 1..65535 is required");
    return static_cast<std::uint16_t>(port);
  }

 private:
  std::map<std::string, std::string> values_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `body`, turning an escaping error into a message and exit status 2.
template <typename Body>
int RunMain(const char* usage, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\nusage: " << usage << "\n";
    return 2;
  }
}

}  // namespace vireo::bench
