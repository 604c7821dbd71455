// The request as it comes off a socket: the framing, fed in pieces cut where the input says, and
// the strict UTF-8 decoding of what it finds.
//
// Input: byte 0 the limit (bit 7 set: the listener's 16384 bytes; otherwise its low six bits, so
// that a short input can pass the limit too), bytes 1 and 2 the lengths of the pieces less one,
// taken in turn; the rest is what the peer sends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "net/Listener.h"
#include "net/RequestFramer.h"
#include "text/Text.h"

namespace vireo::fuzz {
namespace {

// Well-formed UTF-8 after RFC 3629's table of byte ranges: written apart from DecodeRequest so
// that the two can be held against each other.
bool IsStrictUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const auto in = [](unsigned char byte, unsigned low, unsigned high) {
    return byte >= low && byte <= high;
  };
  while (p < end) {
    const unsigned char lead = *p;
    std::size_t length = 1;
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    if (lead <= 0x7F) {
      length = 1;
    } else if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3, secondLow = 0xA0;
    } else if (in(lead, 0xE1, 0xEC) || in(lead, 0xEE, 0xEF)) {
      length = 3;
    } else if (lead == 0xED) {
      length = 3, secondHigh = 0x9F;
    } else if (lead == 0xF0) {
      length = 4, secondLow = 0x90;
    } else if (in(lead, 0xF1, 0xF3)) {
      length = 4;
    } else if (lead == 0xF4) {
      length = 4, secondHigh = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < length) return false;
    if (length > 1 && !in(p[1], secondLow, secondHigh)) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (!in(p[i], 0x80, 0xBF)) return false;
    }
    p += length;
  }
  return true;
}

// UTF-16 to UTF-8, for text that holds surrogates only in pairs.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF) {
      Require(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF,
              "a high surrogate is followed by a low one");
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else {
      Require(code < 0xDC00 || code > 0xDFFF, "no low surrogate stands alone");
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

void CheckFraming(Input& input) {
  const auto limitByte = input.Take<std::uint8_t>();
  const std::size_t limit = (limitByte & 0x80) != 0 ? Listener::kMaxRequestBytes : limitByte & 0x3F;
  const std::size_t cuts[] = {input.Take<std::uint8_t>() + 1u, input.Take<std::uint8_t>() + 1u};
  const std::string_view stream = input.Rest();

  RequestFramer inPieces(limit);
  std::size_t at = 0;
  for (std::size_t i = 0; at < stream.size(); ++i) {
    const std::string_view piece = stream.substr(at, cuts[i % 2]);
    at += piece.size();
    // A real read stops at the outcome; the framer must ignore whatever follows it.
    inPieces.Add(piece);
  }
  RequestFramer whole(limit);
  whole.Add(stream);

  // The outcome from the whole stream at once, stated directly.
  const std::size_t zero = stream.find('\0');
  RequestFramer::State expected = RequestFramer::State::NeedMore;
  if (zero != std::string_view::npos) {
    expected = zero <= limit ? RequestFramer::State::Whole : RequestFramer::State::TooLong;
  } else if (stream.size() > limit) {
    expected = RequestFramer::State::TooLong;
  }
  Require(inPieces.Current() == expected, "the framing's outcome is that of the whole stream");
  Require(whole.Current() == expected, "one piece or many give the same outcome");
  if (expected != RequestFramer::State::Whole) return;
  Require(inPieces.Request() == stream.substr(0, zero), "the request is what precedes the zero");
  Require(whole.Request() == inPieces.Request(), "one piece or many give the same request");

  const std::string& request = inPieces.Request();
  const std::u16string text = DecodeRequest(request);
  if (IsStrictUtf8(request)) {
    Require(Utf8(text) == request, "well-formed UTF-8 decodes to the same characters");
  } else {
    Require(text.empty(), "malformed UTF-8 decodes to empty text");
  }
  // Every handler turns the text into GBK first.
  const std::string gbk = GbkFromUnicode(text);
  Require(gbk.size() <= 2 * text.size(), "GBK takes at most two bytes a unit");
}

}  // namespace
}  // namespace vireo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vireo::fuzz::Input input(data, size);
  vireo::fuzz::CheckFraming(input);
  return 0;
}
