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

  // The row's texts, one a column; row 0 is the newest.
  QStringList RowFields(int row) const;
  // The row as Ctrl+C copies it (PastedRow of its fields).
  QString RowText(int row) const;

 private:
  const ActivityRow& At(int row) const;
  static QString Text(const ActivityRow& row, int column);

  std::vector<ActivityRow> ring_;
  std::size_t next_ = 0;  // where the next row goes
  int count_ = 0;
  QIcon failedIcon_;
};

// The list: read-only, whole rows selected, rows copied as AddRowCopy (RowCopy.h) says. The newest
// row stays in view while the list is scrolled to its top; once the user has scrolled away the rows
// in view stay where they are as rows arrive (also when the clicked row drops out of the list), and
// NewRowsMarker, "N 条新记录" over the top of the list, counts the rows that arrived above them and
// brings the list back to the top when clicked.
class TActivityView : public QTableView {
 public:
  explicit TActivityView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;
  // Whether the first row is in view.
  bool AtNewest() const;
  int UnseenRows() const { return unseen_; }
  QToolButton* NewRowsMarker;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BeforeRowsChange();
  void AfterRowsInserted(int count);
  void PlaceMarker();

  bool changing_ = false;  // between the first announcement of a batch and its insertion
  bool atNewest_ = true;
  int top_ = 0;  // the scroll position before the batch
  int unseen_ = 0;
};

// A panel of the status bar: a flat button with a text and, after it, a state word (正常, 出错,
// 未加载...). A text wider than the panel is shortened in the middle (a long path), never its
// caption nor the state word, so that the bar never widens the window and what the panel is
// about and its state stay readable however narrow the window; the tool tip holds the whole
// text. A panel that shows a problem carries a
// warning icon. A click (or Space while it has the focus) shows the whole text in a message box,
// with the reason of a problem after it.
class TStatusPanel : public QToolButton {
 public:
  TStatusPanel(const QString& name, QWidget* parent);
  // `reason` empty: no problem; `state` empty: no state word. The first `kept` characters of
  // `text` (its caption, such as "记录库：SQLite ") are never shortened.
  void Show(const QString& text, const QString& reason = QString(),
            const QString& state = QString(), qsizetype kept = 0);
  bool Problem() const { return !reason_.isEmpty(); }
  // The text and the state word after it, as the panel shows them when it is wide enough.
  const QString& FullText() const { return full_; }
  const QString& Reason() const { return reason_; }
  // What a click shows.
  QString BoxText() const;
  // Up to the width of the whole text (and never wider than a limit, so that one panel does not
  // take the bar), or down to the caption, an ellipsis and the state word.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The button's size around a text `width` pixels wide.
  QSize SizeAround(int width) const;
  void Elide();

  QString text_;
  qsizetype kept_ = 0;
  QString state_;
  QString full_;
  QString reason_;
};

}  // namespace vireo
