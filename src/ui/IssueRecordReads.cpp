// The records dialog's reads of the store (IssueRecordForm.h): the store reads on its own
// thread and hands the result over; the window's events go on in a local loop meanwhile, and
// the window takes the result when the store's wake-up comes through its queue.

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ui/IssueRecordForm.h"

namespace vireo {

// Where the store's thread leaves a read's result for the window. The result crosses threads
// under a std::mutex rather than inside a posted event: Qt's queue hands its events over with
// locks of its own, which the sanitizers cannot see, so that every field of a posted result
// would look like a race. The event posted is a bare wake-up, made under the same lock that the
// window takes before Qt frees it.
struct IssueRecordForm::Mailbox {
  std::mutex lock;
  QObject* receiver = nullptr;  // the dialog; null once it is being released

  // Under `lock`: the dialog's queue gets a wake-up, unless the dialog is going.
  void Wake() const {
    if (receiver != nullptr)
      QCoreApplication::postEvent(receiver, new QEvent(static_cast<QEvent::Type>(kResultCame)));
  }
  static constexpr int kResultCame = QEvent::User + 1;
};

template <class T>
bool IssueRecordForm::Read(std::function<void(ReadDone<T>)> start,
                           std::function<void(StoreResult<T>)> done) {
  if (Reading()) return false;  // one read at a time: the commands are disabled meanwhile
  const std::uint64_t ticket = ++readTicket_;
  QEventLoop loop;
  bool came = false;
  BeginReading(loop);
  // The result's place, shared with the store's thread: a read given up (取消, the dialog
  // closing) ends this loop, and its result, when it comes, is dropped with the place.
  auto result = std::make_shared<std::optional<StoreResult<T>>>();
  // The wake-up comes in whichever loop runs, a message box's opened above this read's included,
  // so a result is never held up by a box.
  taking_ = [&, ticket, result] {
    if (ticket != readTicket_ || reading_ != &loop) return;  // given up
    std::optional<StoreResult<T>> value;
    {
      const std::lock_guard<std::mutex> hold(mailbox_->lock);
      value = std::exchange(*result, std::nullopt);
    }
    if (!value) return;  // another read's wake-up
    EndReading();
    came = true;
    loop.quit();
    done(std::move(*value));
  };
  start([mailbox = mailbox_, result](StoreResult<T> value) {
    const std::lock_guard<std::mutex> hold(mailbox->lock);
    *result = std::move(value);
    mailbox->Wake();
  });
  loop.exec();
  return came;
}

void IssueRecordForm::customEvent(QEvent* /*wake-up*/) {
  {
    // Orders Qt's release of the wake-up after its making on the store's thread, for the
    // sanitizers too.
    const std::lock_guard<std::mutex> hold(mailbox_->lock);
  }
  // A copy: the read it takes may end it, and the read its result starts may replace it.
  const std::function<void()> take = taking_;
  if (take) take();
}

void IssueRecordForm::OpenMailbox() {
  mailbox_ = std::make_shared<Mailbox>();
  mailbox_->receiver = this;
}

void IssueRecordForm::CloseMailbox() {
  const std::lock_guard<std::mutex> hold(mailbox_->lock);
  mailbox_->receiver = nullptr;
}

void IssueRecordForm::BeginReading(QEventLoop& loop) {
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

void IssueRecordForm::EndReading() {
  reading_ = nullptr;
  taking_ = nullptr;
  unsetCursor();
  CancelBtn->setVisible(false);
  PageLbl->setText(labelBefore_);
  for (std::size_t i = 0; i < std::size(readLocked_); ++i)
    readLocked_[i]->setEnabled(enabledBefore_[i]);
}

bool IssueRecordForm::ReadPage(const IssueCardFilter& filter,
                               const std::optional<IssueCardCursor>& after, int rows,
                               std::function<void(PageRead)> done) {
  return Read<IssueCardPage>(
      [this, filter, after, rows](ReadDone<IssueCardPage> got) {
        store_.QueryIssueCardRecords(filter, after, rows, std::move(got));
      },
      std::move(done));
}

bool IssueRecordForm::ReadCount(const IssueCardFilter& filter,
                                std::function<void(RecordCount)> done) {
  return Read<std::int64_t>(
      [this, filter](ReadDone<std::int64_t> got) {
        store_.CountIssueCardRecords(filter, std::move(got));
      },
      std::move(done));
}

void IssueRecordForm::CancelRead() {
  if (reading_ == nullptr) return;
  QEventLoop* const loop = reading_;
  ++readTicket_;
  EndReading();
  loop->quit();
}

}  // namespace vireo
