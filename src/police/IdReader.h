#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "police/IdCardApi.h"

namespace vireo {

inline constexpr std::size_t kCardTextBytes = 290;
// The start of the card text file: UTF-16LE fields at fixed offsets, padded with spaces.
using CardText = std::array<unsigned char, kCardTextBytes>;

// Reads the resident identity card on the reader through the reader library (sdtapi) and its
// photo decoder (WltRS), found in one folder under the platform's file names. The libraries
// are loaded at the first read and kept; a library that cannot be loaded fails that read only,
// and the next read tries again.
//
// The card files "wz.txt", "zp.wlt" and "zp.bmp" lie in the process's working directory; they
// stay there after a read and are replaced by the next one.
//
// Not thread-safe and not re-entrant: there is one reader and one set of files, so the caller
// keeps reads from overlapping.
class IdReader {
 public:
  explicit IdReader(std::filesystem::path libraryDir);
  ~IdReader();
  IdReader(const IdReader&) = delete;
  IdReader& operator=(const IdReader&) = delete;

  // True when the card text is in `buffer` (at most its first kCardTextBytes bytes; the rest
  // of `buffer` is left as it was); `message` is then empty or holds the photo decoder's
  // complaint. False, with `buffer` untouched and the reason in `message` (GBK), when no reader
  // answered, no card could be found, selected or read, or a library could not be loaded.
  // Throws std::runtime_error when the library reported success but "wz.txt" cannot be opened.
  bool ReadIdCard(CardText& buffer, std::string& message);

 private:
  struct Api;
  bool Load(std::string& message);

  const std::filesystem::path libraryDir_;
  std::unique_ptr<Api> api_;
};

}  // namespace vireo
