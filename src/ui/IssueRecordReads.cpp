// The records dialog's reads of the store, on a thread of the dialog's own (IssueRecordForm.h):
// the window's events go on in a local loop while the store is asked, and a result comes back
// as an event posted to the dialog.

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <iterator>
#include <utility>

#include "ui/IssueRecordForm.h"

namespace vireo {

template <class Result>
bool TIssueRecordForm::Read(std::function<Result(TDoorlockRecordManager&)> read,
                            std::function<void(Result)> done) {
  if (Reading()) return false;  // one read at a time: the commands are disabled meanwhile
  const std::uint64_t ticket = ++readTicket_;
  QEventLoop loop;
  bool came = false;
  BeginReading(loop);
  TDoorlockRecordManager& store = store_;
  reads_.start(
      [this, &store, read = std::move(read), done = std::move(done), ticket, &loop, &came] {
        Result value = read(store);
        // Posted to the dialog: dropped by Qt when the dialog is gone first. The result is taken
        // where the event is delivered, which may be a loop opened above this read's (a message
        // box), so that it never waits for that one to close; `loop` and `came` are still there
        // then, as the read's loop cannot return before its result is taken or given up.
        QMetaObject::invokeMethod(
            this,
            [this, ticket, done, value = std::move(value), &loop, &came]() mutable {
              if (ticket != readTicket_ || reading_ != &loop) return;  // given up
              EndReading();
              came = true;
              loop.quit();
              done(std::move(value));
            },
            Qt::QueuedConnection);
      });
  loop.exec();
  return came;
}

void TIssueRecordForm::BeginReading(QEventLoop& loop) {
  reading_ = &loop;
  for (std::size_t i = 0; i < std::size(readLocked_); ++i) {
    enabledBefore_[i] = readLocked_[i]->isEnabled();
    readLocked_[i]->setEnabled(false);
  }
  labelBefore_ = PageLbl->text();
  PageLbl->setText(QStringLiteral(u"正在读取发卡记录…"));
  CancelBtn->setVisible(true);
  setCursor(Qt::BusyCursor);
}

void TIssueRecordForm::EndReading() {
  reading_ = nullptr;
  unsetCursor();
  CancelBtn->setVisible(false);
  PageLbl->setText(labelBefore_);
  for (std::size_t i = 0; i < std::size(readLocked_); ++i)
    readLocked_[i]->setEnabled(enabledBefore_[i]);
}

bool TIssueRecordForm::ReadPage(const IssueCardFilter& filter,
                                const std::optional<IssueCardCursor>& after, int rows,
                                std::function<void(IssueCardPage)> done) {
  return Read<IssueCardPage>(
      [filter, after, rows](TDoorlockRecordManager& store) {
        return store.QueryIssueCardRecords(filter, after, rows);
      },
      std::move(done));
}

bool TIssueRecordForm::ReadCount(const IssueCardFilter& filter,
                                 std::function<void(RecordCount)> done) {
  return Read<RecordCount>(
      [filter](TDoorlockRecordManager& store) {
        RecordCount counted;
        counted.first = store.CountIssueCardRecords(filter, counted.second);
        return counted;
      },
      std::move(done));
}

void TIssueRecordForm::CancelRead() {
  if (reading_ == nullptr) return;
  QEventLoop* const loop = reading_;
  ++readTicket_;
  EndReading();
  loop->quit();
}

void TIssueRecordForm::WaitForReads() {
  CancelRead();
  while (!reads_.waitForDone(20)) QCoreApplication::processEvents();
}

}  // namespace vireo
