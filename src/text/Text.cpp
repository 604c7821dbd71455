#include "text/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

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

// Qt's converters hold state, so each call makes its own; ICU caches the tables behind them.
// A converter also keeps a character that the text cuts off (a GBK lead byte, a high surrogate
// at the end) for a next call that never comes, so that it would vanish without a trace. A line
// feed after the text, which never completes a character, makes the converter give it as it gives
// any bad character ("?", U+FFFD); the line feed's own conversion is then taken off again.

QByteArray EncodeGbk(QStringView text) {
  QString whole;
  whole.reserve(text.size() + 1);
  whole.append(text).append(u'\n');
  QStringEncoder encoder(kGbkCodec);
  QByteArray bytes = encoder.encode(whole);
  bytes.chop(1);
  return bytes;
}

QString DecodeGbk(std::string_view gbk) {
  QByteArray whole;
  whole.reserve(static_cast<qsizetype>(gbk.size()) + 1);
  whole.append(Bytes(gbk)).append('\n');
  QStringDecoder decoder(kGbkCodec);
  QString text = decoder.decode(whole);
  text.chop(1);
  return text;
}

}  // namespace

std::string TextCodecProblem(const char* codec) {
  QStringEncoder encoder(codec);
  QStringDecoder decoder(codec);
  if (encoder.isValid() && decoder.isValid()) {
    const QString known = QStringLiteral(u"中");
    const QByteArray encoded = encoder.encode(known);
    const QString decoded = decoder.decode(encoded);
    if (!encoder.hasError() && !decoder.hasError() && !encoded.isEmpty() && decoded == known)
      return {};
  }
  return std::string("无法启动：Qt 没有可用的“") + codec + "”文字编码（Qt 未带 ICU）。\n" +
         "Cannot start: Qt has no usable \"" + codec + "\" text codec (Qt built without ICU).";
}

std::string GbkFromUnicode(std::u16string_view text) { return ToStd(EncodeGbk(View(text))); }

std::u16string UnicodeFromGbk(std::string_view gbk) { return ToStd(DecodeGbk(gbk)); }

std::string Gbk(std::string_view utf8) { return ToStd(EncodeGbk(QString::fromUtf8(Bytes(utf8)))); }

std::string Utf8FromGbk(std::string_view gbk) { return ToStd(DecodeGbk(gbk).toUtf8()); }

std::string Utf8FromUnicode(std::u16string_view text) { return ToStd(View(text).toUtf8()); }

// The system's 8-bit encoding as Qt takes it: on POSIX systems UTF-8, which Qt 6 requires of the
// locale (paths and the C library's messages then are UTF-8); on Windows the ANSI code page, 936 on
// a Chinese system, where this leaves the text as it is. Under another ANSI code page the
// characters it lacks are already "?" when the system hands over the narrow text: a Windows build
// that must keep them takes the wide forms (path::wstring(), FormatMessageW) instead.
std::string GbkFromSystem(std::string_view text) {
  return ToStd(EncodeGbk(QString::fromLocal8Bit(Bytes(text))));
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
