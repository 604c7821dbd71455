#pragma once

// The main window's list of the requests served (newest first, the last 1,000 kept). Main thread
// only.

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QTableView>
#include <QToolButton>
#include <cstddef>
#include <vector>

#include "net/Activity.h"

namespace vireo {

// The rows as the list shows them, in a ring of fixed size: adding rows costs the rows added,
// whatever the list holds, and a row becomes text only when the view shows or copies it (at
// thousands of requests a second most rows are gone before anybody looks).
class ActivityTableModel : public QAbstractTableModel {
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

  explicit ActivityTableModel(QObject* parent = nullptr);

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
class ActivityView : public QTableView {
 public:
  explicit ActivityView(QWidget* parent = nullptr);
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

}  // namespace vireo
