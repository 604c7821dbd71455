#pragma once

// The main window's list of the requests served (newest first, the last 1,000 kept) and the
// panels of its status bar. Main thread only.

#include <QAbstractTableModel>
#include <QIcon>
#include <QLayout>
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
// NewRowsMarker, "N 条新记录" in a strip of its own at the top of the header (it hides no row),
// counts the rows that arrived above them and brings the list back to the top when clicked.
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
  void ShowMarker(bool shown);
  void PlaceMarker();

  bool changing_ = false;  // between the first announcement of a batch and its insertion
  bool atNewest_ = true;
  int top_ = 0;  // the scroll position before the batch
  int unseen_ = 0;
};

// A panel of the status bar: a flat button with a text and, after it, a state word (正常, 出错,
// 未加载...). A text wider than the panel is shortened, never its caption nor the state word, so
// that what the panel is about and its state stay readable however narrow the window; the tool
// tip holds the whole text. A file's path gives up its folders first and keeps the file's name.
// The texts show as they are: a "&" is no mnemonic, markup in the tool tip is no markup. A panel
// that shows a problem carries a warning icon. A click (or Space while it has the focus) shows
// the whole text in a message box, with the reason of a problem after it.
class TStatusPanel : public QToolButton {
 public:
  // What of the text after the caption goes first when the panel is too narrow.
  enum class Shortening {
    Middle,       // its middle
    FoldersFirst  // a path (or a file's name alone): the folders' middle, then the name's
  };

  TStatusPanel(const QString& name, QWidget* parent);
  // `reason` empty: no problem; `state` empty: no state word. The first `kept` characters of
  // `text` (its caption, such as "记录库：SQLite ") are never shortened.
  void Show(const QString& text, const QString& reason = QString(),
            const QString& state = QString(), qsizetype kept = 0,
            Shortening shortening = Shortening::Middle);
  bool Problem() const { return !reason_.isEmpty(); }
  // The text and the state word after it, as the panel shows them when it is wide enough.
  const QString& FullText() const { return full_; }
  const QString& Reason() const { return reason_; }
  // What a click shows.
  QString BoxText() const;
  // The width of the whole text; minimumSizeHint: the caption, an ellipsis and the state word;
  // between them NeededWidth: a path's file name whole as well (up to a bound), what the
  // status bar gives every panel before it gives any more (TStatusPanelRow).
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int NeededWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The button's size around a text `width` pixels wide.
  QSize SizeAround(int width) const;
  // The text as it fits into `room` pixels.
  QString Fitted(int room) const;
  void Elide();

  QString text_;
  qsizetype kept_ = 0;
  Shortening shortening_ = Shortening::Middle;
  QString state_;
  QString full_;
  QString reason_;
};

// The status bar's panels in a row that shares its width: every panel gets its narrowest width,
// then, by equal parts while the room lasts, what it needs (a file's name), then more up to its
// whole text. A panel with little to say is never squeezed so that another can show more of a
// long path. Hidden panels take no room.
class TStatusPanelRow : public QLayout {
 public:
  explicit TStatusPanelRow(QWidget* parent);
  ~TStatusPanelRow() override;
  TStatusPanelRow(const TStatusPanelRow&) = delete;
  TStatusPanelRow& operator=(const TStatusPanelRow&) = delete;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  std::vector<QLayoutItem*> Shown() const;
  // The spacing between `panels` panels.
  int Gaps(std::size_t panels) const;
  // The row around panels `widths` wide in all.
  QSize Around(int widths, const std::vector<QLayoutItem*>& shown) const;

  std::vector<QLayoutItem*> items_;
};

}  // namespace vireo
