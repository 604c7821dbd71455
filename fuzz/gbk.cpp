// The conversions between GBK, UTF-16 and UTF-8. The same bytes are taken as GBK, as UTF-16LE
// code units and as UTF-8, and held to the properties that hold for every input: what the GBK
// encoder gives reads back to itself, well-formed GBK goes there and back unchanged, ASCII stays
// ASCII, the conversions agree with each other, and trimming takes only what it should.
//
// Input: any bytes.

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/Text.h"

namespace vireo::fuzz {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

std::u16string Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

template <typename Text>
void CheckTrimmed(const Text& text) {
  const Text trimmed = TrimControl(text);
  const auto control = [](auto c) { return static_cast<std::uint32_t>(c) <= 32; };
  Require(trimmed.empty() || (!control(trimmed.front()) && !control(trimmed.back())),
          "nothing of code 32 or less is left at either end");
  const std::size_t at = text.find(trimmed);
  Require(at != Text::npos, "the trimmed text is part of the text");
  Require(std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), control),
          "only codes of 32 or less are taken from the start");
}

void CheckGbk(std::string_view bytes) {
  const std::u16string unicode = UnicodeFromGbk(bytes);
  Require(unicode.size() <= bytes.size(), "GBK gives at most one unit a byte");
  if (unicode.find(kReplacement) == std::u16string::npos) {
    Require(GbkFromUnicode(unicode) == bytes, "well-formed GBK goes there and back unchanged");
  }
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    Require(unicode == std::u16string(bytes.begin(), bytes.end()), "ASCII reads as ASCII");
  }
  // A blank never completes a character, so it cannot change what comes before it.
  Require(UnicodeFromGbk(std::string(bytes) + ' ') == unicode + u' ',
          "no character is lost at the end");
  Require(Utf8FromGbk(bytes) == ToQString(unicode).toUtf8().toStdString(),
          "GBK to UTF-8 goes through the same characters");
  CheckTrimmed(std::string(bytes));
}

void CheckUnicode(std::string_view bytes) {
  const std::size_t units = bytes.size() / 2;
  std::u16string unicode(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) {
    unicode[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  const std::string gbk = GbkFromUnicode(unicode);
  Require(gbk.size() <= 2 * unicode.size(), "GBK takes at most two bytes a unit");
  Require(GbkFromUtf16Le(reinterpret_cast<const unsigned char*>(bytes.data()), units) == gbk,
          "the card's UTF-16LE converts as the same text");
  Require(GbkFromUnicode(UnicodeFromGbk(gbk)) == gbk,
          "what the encoder gives reads back to itself");
  Require(GbkFromUnicode(unicode + u'a') == gbk + 'a', "no unit is lost at the end");
  CheckTrimmed(unicode);
}

void CheckUtf8(std::string_view bytes) {
  const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const std::string gbk = Gbk(bytes);
  Require(gbk == GbkFromUnicode(Utf16(text)), "UTF-8 to GBK goes through the same characters");
  Require(GbkFromSystem(bytes) == gbk, "the system's texts are UTF-8 here");
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vireo::fuzz::CheckGbk(bytes);
  vireo::fuzz::CheckUnicode(bytes);
  vireo::fuzz::CheckUtf8(bytes);
  return 0;
}
