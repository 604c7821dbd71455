#pragma once

// Texts that leave the program for a spreadsheet: the records written to a CSV file and rows
// copied to the clipboard. A guest name comes from whoever booked the room, so a field must never
// be taken for a formula by the program it is opened or pasted in.

#include <QString>
#include <QStringList>

namespace vireo {

// `field` with a leading "'" when it begins with "=", "+", "-", "@", a tab or a carriage return,
// the characters a spreadsheet takes as the start of a formula; else unchanged.
QString SpreadsheetCell(const QString& field);

// A field of a row pasted as text: SpreadsheetCell, with every tab, carriage return and line
// feed inside it made a blank, so that the pasted row keeps its columns and stays one row.
QString PastedCell(const QString& field);

// The fields as one pasted row: PastedCell of each, separated by tabs.
QString PastedRow(const QStringList& fields);

}  // namespace vireo
