#pragma once

// Rows of a table copied as text for a spreadsheet or an e-mail. Main thread only.

#include <QAbstractItemView>
#include <QString>
#include <QStringList>
#include <functional>

namespace vireo {

// The selected rows of `view`, top first, one line each: the `fields` of a row as PastedRow
// makes them, so that a pasted row is one row of cells and none of them a formula.
QString SelectedRowsText(const QAbstractItemView& view,
                         const std::function<QStringList(int row)>& fields);

// Ctrl+C and the context menu's 复制 in `view` put SelectedRowsText on the clipboard (the view
// itself would copy its current cell only).
void AddRowCopy(QAbstractItemView* view, std::function<QStringList(int row)> fields);

}  // namespace vireo
