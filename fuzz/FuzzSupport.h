#pragma once

// What the fuzz targets share: a property check that ends the run, a reader of the fixed header
// that some targets put before the bytes they hand on, a scratch folder, and the check of what a
// request handler logs first.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "TempDir.h"
#include "text/Text.h"

namespace vireo::fuzz {

// A property that must hold for every input: when it does not, says which and aborts, so that
// libFuzzer keeps the input as a finding.
inline void Require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property violated: %s\n", property);
    std::abort();
  }
}

// Takes values off the front of the input in a fixed layout; what runs short reads as zero
// bytes, so every input is usable and a seed only needs the header before its bytes.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  template <typename Int>
  Int Take() {
    unsigned char raw[sizeof(Int)] = {};
    const std::size_t n = bytes_.size() < sizeof(Int) ? bytes_.size() : sizeof(Int);
    if (n > 0) std::memcpy(raw, bytes_.data(), n);
    bytes_.remove_prefix(n);
    // Little-endian, whatever the machine, so that seeds mean the same everywhere.
    std::uint64_t value = 0;
    for (std::size_t i = sizeof(Int); i-- > 0;) value = (value << 8) | raw[i];
    return static_cast<Int>(value);
  }

  // The rest up to the first zero byte, which is dropped: a request as the framing hands it on.
  std::string_view TakeRequest() {
    const std::size_t zero = bytes_.find('\0');
    const std::string_view request = bytes_.substr(0, zero);
    bytes_.remove_prefix(zero == std::string_view::npos ? bytes_.size() : zero + 1);
    return request;
  }

  std::string_view Rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

inline bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// One folder for the whole run, removed at its end, for the files a target writes.
inline const std::filesystem::path& ScratchFolder() {
  static const test::TempDir dir;
  return dir.Path();
}

// Every log entry begins with its stamp "yyyy-mm-dd hh:nn:ss ".
inline constexpr std::size_t kLogStamp = 20;

// Checks that a handler's log begins with the request it received, "收到消息: " and the request
// in GBK, and gives what was logged after it. The log is read as bytes, not split into entries:
// a request may hold line breaks and what looks like a stamp.
inline std::string LoggedAfterRequest(const std::filesystem::path& log, std::u16string_view text) {
  const std::string logged = test::ReadFileBytes(log);
  const std::string received = Gbk("收到消息: ") + "\r\n" + GbkFromUnicode(text) + "\r\n";
  Require(logged.size() >= kLogStamp + received.size() &&
              logged.compare(kLogStamp, received.size(), received) == 0,
          "the request is logged first");
  return logged.substr(kLogStamp + received.size());
}

// What holds of every card handler: at most one device call and one reply; an error (`failed`)
// comes before the device is called and sends nothing; with a device, a known request type both
// calls it and replies, and an unknown one does neither.
inline void CheckCallsAndReplies(std::size_t calls, int replies, bool failed, bool hasDevice) {
  Require(calls <= 1, "at most one device call");
  Require(replies <= 1, "at most one reply");
  if (failed) {
    Require(calls == 0 && replies == 0,
            "an error comes before the device is called and nothing is replied");
  } else if (hasDevice) {
    Require(replies == static_cast<int>(calls),
            "a known type calls the device and replies, another does neither");
  }
}

}  // namespace vireo::fuzz
