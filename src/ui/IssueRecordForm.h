#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recordstore/RecordReads.h"
#include "text/DateTime.h"

class QCheckBox;
class QDateTimeEdit;
class QEvent;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vireo {

// The card-issue records (T_IssueCardRecord) for the front desk: a page of records at a time,
// newest first, filtered by room key, guest name, register id, card number and operation time,
// and all records of the filter written to a CSV file. It reads through the record store's
// connection for reads (RecordReads), so a page never waits behind the requests' operations nor
// holds one up. A store out of reach and a file that cannot be written are reported in a message
// box saying what to do; the dialog stays. Enter in a filter runs the query; Escape closes. Main
// thread only.
//
// The store reads on its own thread, never the window's: a store that does not answer leaves
// every window painting and answering while the dialog shows that it reads and offers 取消. A
// command still returns only when its read is done, so that it goes on with the result; the
// events meanwhile go through a local event loop, with the commands that would read again
// disabled, and the result comes through the window's queue. A read cancelled, or still running
// when the dialog closes or is released, has its result dropped when it comes (the store gives
// up within its [RecordStore] Timeout); nothing waits for it.
class IssueRecordForm : public QDialog {
 public:
  // `clock` gives the present time: today's range of the time filter, the export's file name.
  explicit IssueRecordForm(RecordReads& store, QWidget* owner = nullptr,
                           std::function<TDateTime()> clock = Now);
  ~IssueRecordForm() override;

  static constexpr int kPageSize = 100;
  // Rows read per store operation while exporting.
  int ExportPageSize = 1000;

  // In tab order.
  QLineEdit* RoomNoEdit;
  QLineEdit* GuestNameEdit;
  QLineEdit* RegisterIdEdit;
  QLineEdit* CardNoEdit;
  QCheckBox* TimeRangeCheck;  // the two times below count only while it is checked
  QDateTimeEdit* FromEdit;
  QDateTimeEdit* ToEdit;  // up to the end of its second
  QPushButton* QueryBtn;  // the default button
  QTableWidget* RecordGrid;
  QPushButton* PrevBtn;
  QPushButton* NextBtn;
  QPushButton* ExportBtn;
  QPushButton* CancelBtn;  // shown only while the store is being read
  QPushButton* CloseBtn;
  QLabel* PageLbl;  // which rows the table shows, of how many; "正在读取…" while reading

  // True while a read of the store is under way.
  bool Reading() const { return reading_ != nullptr; }
  // Gives up the read under way, if any: the dialog goes back to what it showed before and its
  // result, when it comes, is dropped.
  void CancelRead();

  // The first page of the filter in the fields, and the count of its records.
  void QueryBtnClick();
  // The page before or after the one shown, of the filter of the last query.
  void PrevBtnClick();
  void NextBtnClick();
  // Runs the query of the filter in the fields, as 查询 does, so that the export holds what
  // the fields say and the table shows it; then asks for a file (ChooseExportFile) and writes
  // every record of that filter to it (ExportCsv). The confirmation says how many records and
  // which filter; a filter that takes none is said so and nothing is asked.
  void ExportBtnClick();
  // Writes the records of the last query's filter as CSV: UTF-8 with a byte-order mark, a
  // header row of the table's captions, every field in double quotes (a quote doubled), one
  // that a spreadsheet would take for a formula with a leading "'", CRLF after every row. Shows a
  // progress dialog that can cancel for a long export. The file appears only when complete:
  // the count of records written; none when cancelled or failed (the failure shown in a
  // message box).
  std::optional<std::int64_t> ExportCsv(const QString& path);

  // The file for an export; an empty name cancels. By default the save dialog; tests replace it.
  std::function<QString()> ChooseExportFile;

  // The captions of the table's columns, as in the CSV header row.
  static QStringList Captions();

 protected:
  // A read's result has come (Mailbox).
  void customEvent(QEvent* event) override;

 private:
  using PageRead = StoreResult<IssueCardPage>;
  using RecordCount = StoreResult<std::int64_t>;
  IssueCardFilter FilterFromFields() const;
  // The filter in the fields in words, "房号 031929，客人姓名含 张"; "无（全部记录）".
  QString FilterText() const;
  // QueryBtnClick; false when the page could not be read (the error box shown) or the read
  // was cancelled.
  bool RunQuery();
  // Reads page `index` (its start in pageStarts_) and shows it; false on failure.
  bool ShowPage(std::size_t index);
  // Shows `page` as page `index`; false, with the error box, when it holds the store's error.
  bool Display(std::size_t index, const PageRead& page);
  void UpdatePageText();
  void ReportStoreError(const std::string& error);

  // The read that `start` starts on the store, while the window's events go on; `done` with its
  // result on the window's thread, unless the read was cancelled or the dialog closed first.
  // Returns once the result is taken (true) or given up (false).
  template <class T>
  bool Read(std::function<void(ReadDone<T>)> start, std::function<void(StoreResult<T>)> done);
  struct Mailbox;  // where the store's thread leaves a result, and wakes the dialog
  void OpenMailbox();
  void CloseMailbox();
  // The busy marker and the commands locked while a read is under way, and back.
  void BeginReading(QEventLoop& loop);
  void EndReading();
  bool ReadPage(const IssueCardFilter& filter, const std::optional<IssueCardCursor>& after,
                int rows, std::function<void(PageRead)> done);
  // The count of the filter's records, or none and the store's error (GBK).
  bool ReadCount(const IssueCardFilter& filter, std::function<void(RecordCount)> done);

  RecordReads& store_;
  const std::function<TDateTime()> clock_;
  IssueCardFilter filter_;  // of the last query
  QString filterText_;      // FilterText of the last query
  // Where each page reached so far starts; the first starts at the newest record.
  std::vector<std::optional<IssueCardCursor>> pageStarts_;
  std::size_t page_ = 0;
  int rowsShown_ = 0;
  bool more_ = false;
  std::optional<std::int64_t> total_;
  QEventLoop* reading_ = nullptr;  // the local loop of the read under way
  // The commands that would read again, and what they and the label were before the read.
  QPushButton* readLocked_[4];
  bool enabledBefore_[4] = {};
  QString labelBefore_;
  std::uint64_t readTicket_ = 0;  // of the read whose result is wanted; others are dropped
  std::function<void()> taking_;  // takes the result of the read under way, once it is there
  std::shared_ptr<Mailbox> mailbox_;  // shared with the reads on their way
};

// The records command of the door-lock mode: the dialog over `owner` on the process's record
// store (DoorlockRecordManager), modal, with the newest records shown as it opens.
void ShowIssueRecords(QWidget* owner);

}  // namespace vireo
