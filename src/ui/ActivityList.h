#pragma once

// The main window's list of the requests served (newest first, the last 1,000 kept) and the
// panels of its status bar. Main thread only.

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QTableView>
#include <QToolButton>
#include <cstddef>
#include <vector>

#include "host/Activity.h"

namespace vireo {

// The rows as the list shows them, in a ring of fixed size: adding rows costs the rows added,
// whatever the list holds, and a row becomes text only when the view shows or copies it (at
// thousands of requests a second most rows are gone before anybody looks).
class TActivityModel : public QAbstractTableModel {
 public:
  static constexpr int kCapacity = 1000;
  enum Column {
    TimeColumn,
    ClientColumn,
    OperationColumn,
    ResultColumn,
    SubjectColumn,
    TakenColumn,
    ColumnCount
  };

  explicit TActivityModel(QObject* parent = nullptr);

  // Puts `rows` (oldest first, as the sink gives them) at the top; the oldest beyond the
  // capacity go.
  void Append(std::vector<ActivityRow>& rows);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The row's texts joined by tabs, as Ctrl+C copies them; row 0 is the newest.
  QString RowText(int row) const;
  bool RowFailed(int row) const;

 private:
  const ActivityRow& At(int row) const;
  static QString Text(const ActivityRow& row, int column);

  std::vector<ActivityRow> ring_;
  std::size_t next_ = 0;  // where the next row goes
  int count_ = 0;
  QIcon failedIcon_;
};

// The list: read-only, whole rows selected, Ctrl+C (and the context menu's 复制) copies the
// selected rows as text, one line each.
class TActivityView : public QTableView {
 public:
  explicit TActivityView(QWidget* parent = nullptr);
  void CopySelection() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A panel of the status bar: a flat button with a text that, when it shows a problem, carries
// a warning icon and shows the whole reason in a message box when clicked (or pressed with
// Space while it has the focus). A text wider than the panel's limit is shortened in the middle
// (a long path), so that the bar never widens the window; the tool tip holds it whole.
class TStatusPanel : public QToolButton {
 public:
  TStatusPanel(const QString& name, QWidget* parent);
  // `reason` empty: no problem.
  void Show(const QString& text, const QString& reason = QString());
  bool Problem() const { return !reason_.isEmpty(); }
  const QString& FullText() const { return text_; }
  // Narrow: the bar gives a panel its text's width while the window has room, and never makes
  // the window wider for it.
  QSize minimumSizeHint() const override;
  const QString& Reason() const { return reason_; }

 private:
  QString text_;
  QString reason_;
};

}  // namespace vireo
