/*
 * Converts between GBK and UTF-8 through QString, with a new converter for each call, so that no
 * half-read character carries over into the next text.
 */
#include "SimText.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace vireo::sim {

std::string Utf8FromGbk(const char* gbk) {
  if (gbk == nullptr) return {};
  QStringDecoder decoder("GBK");
  return QString(decoder.decode(QByteArrayView(gbk))).toUtf8().toStdString();
}

std::string GbkFromUtf8(std::string_view utf8) {
  QStringEncoder encoder("GBK");
  return QByteArray(encoder.encode(QString::fromUtf8(utf8.data(), utf8.size()))).toStdString();
}

}  // namespace vireo::sim
