#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recordstore/DoorlockRecordManager.h"
#include "text/DateTime.h"

class QCheckBox;
class QDateTimeEdit;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace vireo {

// The card-issue records (T_IssueCardRecord) for the front desk: a page of records at a time,
// newest first, filtered by room key, guest name, register id, card number and operation time,
// and all records of the filter written to a CSV file. It reads through the record store's
// connection for reads, so a page never waits behind the requests' operations nor holds one up.
// A store out of reach and a
// file that cannot be written are reported in a message box saying what to do; the dialog stays.
// Enter in a filter runs the query; Escape closes. Main thread only.
//
// The store is asked on a thread of the dialog's own, never on the window's: a store that does
// not answer leaves every window painting and answering while the dialog shows that it reads
// and offers 取消. A command still returns only when its read is done, so that it goes on with
// the result; the events meanwhile go through a local event loop, with the commands that would
// read again disabled. A read cancelled, or still running when the dialog closes, has its result
// dropped; the dialog's release waits for the store to give up (its [RecordStore] Timeout).
class IssueRecordForm : public QDialog {
 public:
  // `clock` gives the present time: today's range of the time filter, the export's file name.
  explicit IssueRecordForm(TDoorlockRecordManager& store, QWidget* owner = nullptr,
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
  // Returns once no read of the dialog's is running any more, the events going on meanwhile.
  void WaitForReads();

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

  // `read` on the dialog's thread, while the window's events go on; `done` with its result on
  // the window's thread, unless the read was cancelled or the dialog closed first. Returns once
  // the result is taken (true) or given up (false).
  template <class Result>
  bool Read(std::function<Result(TDoorlockRecordManager&)> read, std::function<void(Result)> done);
  template <class Result>
  struct ReadResult;  // a read's result on its way from the reading thread
  // The busy marker and the commands locked while a read is under way, and back.
  void BeginReading(QEventLoop& loop);
  void EndReading();
  bool ReadPage(const IssueCardFilter& filter, const std::optional<IssueCardCursor>& after,
                int rows, std::function<void(PageRead)> done);
  // The count of the filter's records, or none and the store's error (GBK).
  bool ReadCount(const IssueCardFilter& filter, std::function<void(RecordCount)> done);

  TDoorlockRecordManager& store_;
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
  // The threads of the reads, one each: a thread's start and join order it with the window's
  // thread as every tool can see, where a pool's hand-over would hide behind Qt's own locks.
  class ReadThreads {
   public:
    ReadThreads() = default;
    ReadThreads(const ReadThreads&) = delete;
    ReadThreads& operator=(const ReadThreads&) = delete;
    ~ReadThreads();  // waits for every read still running
    void Start(std::function<void()> work);
    // Joins the reads that have ended; true when none is left.
    bool Reap();

   private:
    struct Read {
      std::thread thread;
      std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Read> reads_;
  };
  // Last, so that it goes first: its release waits for the reads still running, whose results
  // are then dropped.
  ReadThreads reads_;
};

// The records command of the door-lock mode: the dialog over `owner` on the process's record
// store (DoorlockRecordManager), modal, with the newest records shown as it opens.
void ShowIssueRecords(QWidget* owner);

}  // namespace vireo
