#include "text/Spreadsheet.h"

namespace vireo {

QString SpreadsheetCell(const QString& field) {
  if (field.isEmpty()) return field;
  switch (field.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
    case u'\n':
      return u'\'' + field;
    default:
      return field;
  }
}

QString PastedCell(const QString& field) {
  // The decision is taken on the field as it came: a leading tab is made a blank below.
  QString cell = SpreadsheetCell(field);
  for (QChar& c : cell) {
    if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
  }
  return cell;
}

QString PastedRow(const QStringList& fields) {
  QStringList cells;
  cells.reserve(fields.size());
  for (const QString& field : fields) cells << PastedCell(field);
  return cells.join(u'\t');
}

QByteArray CsvRow(const QStringList& fields, bool record) {
  QByteArray line;
  for (qsizetype i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    QString field = record ? SpreadsheetCell(fields[i]) : fields[i];
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    line += '"' + field.toUtf8() + '"';
  }
  return line + "\r\n";
}

}  // namespace vireo
