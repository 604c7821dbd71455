#include "text/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace vireo {
namespace {

QStringView View(std::u16string_view text) {
  return {text.data(), static_cast<qsizetype>(text.size())};
}

std::string ToStd(const QByteArray& bytes) {
  return {bytes.constData(), std::size_t(bytes.size())};
}

std::u16string ToStd(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

QByteArrayView Bytes(std::string_view text) {
  return {text.data(), static_cast<qsizetype>(text.size())};
}

bool IsControl(unsigned code) { return code <= 32; }

template <typename Char>
std::basic_string<Char> Trim(std::basic_string_view<Char> text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsControl(static_cast<std::make_unsigned_t<Char>>(text[begin]))) ++begin;
  while (end > begin && IsControl(static_cast<std::make_unsigned_t<Char>>(text[end - 1]))) --end;
  return std::basic_string<Char>(text.substr(begin, end - begin));
}

// Qt's "GBK" encoder (ICU's table of code page 936) writes nothing at all for the characters that
// Unicode calls default-ignorable (U+00AD, U+200B, U+FEFF...), so that "Issue\u00ADCard" would
// read as "IssueCard". Each character of the basic plane is therefore looked up in a table made
// once from the encoder's answer for that character alone: its one or two bytes, or "?" where it
// has none. An entry below 0x100 is one byte; a two-byte code (its lead byte is 0x81 or above) is
// lead * 256 + trail.
class GbkTable {
 public:
  GbkTable() {
    // Every character followed by a line feed, encoded at once: no GBK byte of another
    // character is ever 0x0A, so the line feeds cut the bytes into each character's own. The
    // line feed itself is left out of the text and is its own byte.
    QString all;
    all.reserve(2 * 0x10000);
    for (char32_t code = 0; code < 0x10000; ++code) {
      if (!IsSurrogate(code) && code != u'\n') all.append(QChar(static_cast<char16_t>(code)));
      all.append(u'\n');
    }
    QStringEncoder encoder(kGbkCodec);
    const QByteArray bytes = encoder.encode(all);
    codes_.fill('?');
    qsizetype begin = 0;
    for (char32_t code = 0; code < 0x10000; ++code) {
      const qsizetype end = bytes.indexOf('\n', begin);
      if (end < 0) break;  // no usable codec: TextCodecProblem stops the program
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + begin);
      if (!IsSurrogate(code) && end - begin == 1) codes_[code] = b[0];
      if (!IsSurrogate(code) && end - begin == 2)
        codes_[code] = static_cast<char16_t>(b[0] << 8 | b[1]);
      begin = end + 1;
    }
    codes_[u'\n'] = u'\n';
  }

  void Append(std::string& gbk, char16_t code) const {
    const char16_t entry = codes_[code];
    if (entry >= 0x100) gbk.push_back(static_cast<char>(entry >> 8));
    gbk.push_back(static_cast<char>(entry & 0xFF));
  }

 private:
  static bool IsSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

  std::array<char16_t, 0x10000> codes_;
};

const GbkTable& Table() {
  static const GbkTable table;
  return table;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code page 936 has no character beyond U+FFFF: a surrogate pair is one "?", and so is a
// surrogate without its pair.
std::string EncodeGbk(std::u16string_view text) {
  const GbkTable& table = Table();
  std::string gbk;
  gbk.reserve(2 * text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
      gbk.push_back('?');
    } else {
      table.Append(gbk, c);
    }
  }
  return gbk;
}

std::string EncodeGbk(const QString& text) {
  return EncodeGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                       std::size_t(text.size())));
}

// Qt's decoders hold state, so each call makes its own; ICU caches the tables behind them. A
// decoder also keeps a lead byte that the text cuts off for a next call that never comes, so that
// it would vanish without a trace. A line feed after the text, which never completes a character,
// makes the decoder give it as it gives any bad character (U+FFFD); the line feed's own conversion
// is then taken off again.
QString DecodeGbk(std::string_view gbk) {
  QByteArray whole;
  whole.reserve(static_cast<qsizetype>(gbk.size()) + 1);
  whole.append(Bytes(gbk)).append('\n');
  QStringDecoder decoder(kGbkCodec);
  QString text = decoder.decode(whole);
  text.chop(1);
  return text;
}

// QString::fromUtf8 and fromLocal8Bit take a leading byte-order mark away; here it is a character
// like any other (one "?" in GBK). Bytes that do not read, a sequence cut off at the end included,
// become U+FFFD.
QString DecodeKeepingBom(QStringConverter::Encoding encoding, std::string_view text) {
  QStringDecoder decoder(
      encoding, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
  return decoder.decode(Bytes(text));
}

}  // namespace

std::string TextCodecProblem(const char* codec) {
  QStringEncoder encoder(codec);
  QStringDecoder decoder(codec);
  if (encoder.isValid() && decoder.isValid()) {
    const QString known = QStringLiteral(u"中");
    const QByteArray encoded = encoder.encode(known);
    const QString decoded = decoder.decode(encoded);
    if (!encoder.hasError() && !decoder.hasError() && !encoded.isEmpty() && decoded == known) {
      // The programs ask this first thing: the table is made now, and no request waits for it.
      if (std::string_view(codec) == kGbkCodec) Table();
      return {};
    }
  }
  return std::string("无法启动：Qt 没有可用的“") + codec + "”文字编码（Qt 未带 ICU）。\n" +
         "Cannot start: Qt has no usable \"" + codec + "\" text codec (Qt built without ICU).";
}

std::string GbkFromUnicode(std::u16string_view text) { return EncodeGbk(text); }

std::u16string UnicodeFromGbk(std::string_view gbk) { return ToStd(DecodeGbk(gbk)); }

std::string Gbk(std::string_view utf8) {
  return EncodeGbk(DecodeKeepingBom(QStringConverter::Utf8, utf8));
}

std::string Utf8FromGbk(std::string_view gbk) { return ToStd(DecodeGbk(gbk).toUtf8()); }

std::string Utf8FromUnicode(std::u16string_view text) { return ToStd(View(text).toUtf8()); }

// The system's 8-bit encoding as Qt takes it: on POSIX systems UTF-8, which Qt 6 requires of the
// locale (paths and the C library's messages then are UTF-8); on Windows the ANSI code page, 936 on
// a Chinese system, where this leaves the text as it is. Under another ANSI code page the
// characters it lacks are already "?" when the system hands over the narrow text: a Windows build
// that must keep them takes the wide forms (path::wstring(), FormatMessageW) instead.
std::string GbkFromSystem(std::string_view text) {
  return EncodeGbk(DecodeKeepingBom(QStringConverter::System, text));
}

std::string GbkFromUtf16Le(const unsigned char* bytes, std::size_t units) {
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return GbkFromUnicode(text);
}

std::u16string DecodeRequest(std::string_view utf8) {
  std::u16string text;
  text.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* const end = p + utf8.size();
  while (p < end) {
    const unsigned lead = *p++;
    if (lead < 0x80) {
      text.push_back(static_cast<char16_t>(lead));
      continue;
    }
    int trail;
    char32_t code;
    char32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3, code = lead & 0x07, min = 0x10000;
    } else {
      return {};  // a stray continuation byte, or a lead byte of an overlong or too long form
    }
    if (end - p < trail) return {};
    for (int i = 0; i < trail; ++i) {
      const unsigned next = *p++;
      if ((next & 0xC0) != 0x80) return {};
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    AppendUtf16(text, code);
  }
  return text;
}

void AppendUtf16(std::u16string& text, char32_t code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(code));
  }
}

bool SameAsciiText(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string TrimControl(std::string_view text) { return Trim(text); }
std::u16string TrimControl(std::u16string_view text) { return Trim(text); }

std::string XmlText(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      default:
        text += c;
    }
  }
  return text;
}

}  // namespace vireo
