#pragma once

// Texts that leave the program for a spreadsheet: the records written to a CSV file and rows
// copied to the clipboard. A guest name comes from whoever booked the room, so a field must never
// be taken for a formula by the program it is opened or pasted in.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vireo {

// `field` with a leading "'" when it begins with "=", "+", "-", "@", a tab, a carriage return or a
// line feed: the characters a spreadsheet takes as the start of a formula, and the blanks that it
// drops, or a paste makes one, before a formula; else unchanged.
QString SpreadsheetCell(const QString& field);

// A field of a row pasted as text: SpreadsheetCell, with every tab, carriage return and line
// feed inside it made a blank, so that the pasted row keeps its columns and stays one row.
QString PastedCell(const QString& field);

// The fields as one pasted row: PastedCell of each, separated by tabs.
QString PastedRow(const QStringList& fields);

// What a CSV file of records starts with: UTF-8's byte-order mark, by which a spreadsheet on a
// Chinese desktop knows the encoding instead of guessing GBK.
inline constexpr char kCsvByteOrderMark[] = "\xEF\xBB\xBF";

// One CSV row in UTF-8: every field in double quotes (a quote inside doubled), CRLF at the end.
// A record's fields come from outside and pass through SpreadsheetCell; a header row of the
// program's own captions (`record` false) is written as it is.
QByteArray CsvRow(const QStringList& fields, bool record = true);

}  // namespace vireo
