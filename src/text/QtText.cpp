#include "text/QtText.h"

#include "text/Text.h"

namespace vireo {

namespace {

std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

QString QStringFromGbk(std::string_view gbk) {
  return QString::fromStdU16String(UnicodeFromGbk(gbk));
}

std::string GbkFromQString(const QString& text) { return GbkFromUnicode(View(text)); }

QString TrimmedEntry(const QString& text) {
  return QString::fromStdU16String(TrimControl(View(text)));
}

}  // namespace vireo
