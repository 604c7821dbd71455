// The simulated photo decoder: answers GetBmp with [Reader] BmpResult of IdCardSim.ini, read at
// every call, and writes a small bitmap beside the photo file when that result is 1.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "IdCardSimFiles.h"
#include "SimSupport.h"
#include "police/IdCardApi.h"

namespace vireo::sim {
namespace {

void PutLe(std::string& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 2 x 2 pixel, 24-bit bitmap; each row is padded to four bytes.
void WriteBitmap(const std::filesystem::path& file) {
  constexpr std::uint32_t kRowBytes = 8;
  constexpr std::uint32_t kPixelBytes = 2 * kRowBytes;
  constexpr std::uint32_t kHeaderBytes = 14 + 40;
  std::string bytes = "BM";
  PutLe(bytes, kHeaderBytes + kPixelBytes, 4);
  PutLe(bytes, 0, 4);
  PutLe(bytes, kHeaderBytes, 4);
  PutLe(bytes, 40, 4);  // BITMAPINFOHEADER
  PutLe(bytes, 2, 4);   // width
  PutLe(bytes, 2, 4);   // height
  PutLe(bytes, 1, 2);   // planes
  PutLe(bytes, 24, 2);  // bits per pixel
  PutLe(bytes, 0, 4);   // no compression
  PutLe(bytes, kPixelBytes, 4);
  PutLe(bytes, 2835, 4);  // 72 dpi
  PutLe(bytes, 2835, 4);
  PutLe(bytes, 0, 4);
  PutLe(bytes, 0, 4);
  for (int row = 0; row < 2; ++row) bytes += std::string("\xC0\xC0\xC0\x80\x80\x80\0\0", kRowBytes);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace
}  // namespace vireo::sim

extern "C" int VIREO_IDCARD_CALL GetBmp(char* wltFile, int portKind) {
  using namespace vireo::sim;
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  const int result =
      IntValue(ReadSimSettings(kIdCardSimIni), "reader/bmpresult", vireo::idcard::kBmpWritten);
  const std::string wlt = wltFile != nullptr ? wltFile : "(null)";
  if (result == vireo::idcard::kBmpWritten && wltFile != nullptr) {
    WriteBitmap(std::filesystem::path(wlt).replace_extension(".bmp"));
  }
  Trace(kIdCardSimTrace,
        "GetBmp " + wlt + " " + std::to_string(portKind) + " -> " + std::to_string(result));
  return result;
}
