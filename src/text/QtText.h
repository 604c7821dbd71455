#pragma once

// The widgets hold Unicode text; the rest of the program holds GBK. These are the two crossings.

#include <QString>
#include <string>
#include <string_view>

namespace vireo {

QString QStringFromGbk(std::string_view gbk);
// A character that GBK lacks becomes "?".
std::string GbkFromQString(const QString& text);
// The text of an edit as the program takes it: without leading and trailing characters whose
// code is 32 or lower.
QString TrimmedEntry(const QString& text);

}  // namespace vireo
