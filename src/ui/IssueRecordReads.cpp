// The records dialog's reads of the store, on a thread of the dialog's own (IssueRecordForm.h):
// the window's events go on in a local loop while the store is asked, and the window takes the
// result when it is there.

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ui/IssueRecordForm.h"

namespace vireo {

// A read's result on its way to the window. It crosses threads under a std::mutex rather than
// inside a posted event: Qt's queue hands its events over with locks of its own, which the
// sanitizers cannot see, so that every field of a posted result would look like a race.
template <class Result>
struct IssueRecordForm::ReadResult {
  std::mutex mutex;
  std::optional<Result> value;

  std::optional<Result> Take() {
    const std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(value, std::nullopt);
  }
};

namespace {

// How often the window looks for the result while a read is under way: short beside any
// store's answer, long beside the window's own work.
constexpr std::chrono::milliseconds kResultPoll{10};

}  // namespace

template <class Result>
bool IssueRecordForm::Read(std::function<Result(TDoorlockRecordManager&)> read,
                           std::function<void(Result)> done) {
  if (Reading()) return false;  // one read at a time: the commands are disabled meanwhile
  const std::uint64_t ticket = ++readTicket_;
  QEventLoop loop;
  bool came = false;
  BeginReading(loop);
  auto result = std::make_shared<ReadResult<Result>>();
  TDoorlockRecordManager& store = store_;
  reads_.Start([&store, read = std::move(read), result] {
    Result value = read(store);
    const std::lock_guard<std::mutex> lock(result->mutex);
    result->value = std::move(value);
  });
  // The timer fires in whichever loop runs, a message box's opened above this read's included,
  // so a result is never held up by a box. A read given up (取消, the dialog closing) ends this
  // loop and the timer with it; its result is then dropped with `result`.
  QTimer poll;
  poll.setInterval(kResultPoll);
  QObject::connect(&poll, &QTimer::timeout, this, [&] {
    if (ticket != readTicket_ || reading_ != &loop) return;  // given up
    std::optional<Result> value = result->Take();
    if (!value) return;
    poll.stop();
    EndReading();
    came = true;
    loop.quit();
    done(std::move(*value));
  });
  poll.start();
  loop.exec();
  return came;
}

IssueRecordForm::ReadThreads::~ReadThreads() {
  for (Read& read : reads_) read.thread.join();
}

void IssueRecordForm::ReadThreads::Start(std::function<void()> work) {
  Reap();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  reads_.push_back({std::thread([work = std::move(work), ended] {
                      work();
                      ended->store(true, std::memory_order_release);
                    }),
                    ended});
}

bool IssueRecordForm::ReadThreads::Reap() {
  std::erase_if(reads_, [](Read& read) {
    if (!read.ended->load(std::memory_order_acquire)) return false;
    read.thread.join();
    return true;
  });
  return reads_.empty();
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
  unsetCursor();
  CancelBtn->setVisible(false);
  PageLbl->setText(labelBefore_);
  for (std::size_t i = 0; i < std::size(readLocked_); ++i)
    readLocked_[i]->setEnabled(enabledBefore_[i]);
}

bool IssueRecordForm::ReadPage(const IssueCardFilter& filter,
                               const std::optional<IssueCardCursor>& after, int rows,
                               std::function<void(PageRead)> done) {
  return Read<PageRead>(
      [filter, after, rows](TDoorlockRecordManager& store) {
        return store.QueryIssueCardRecords(filter, after, rows);
      },
      std::move(done));
}

bool IssueRecordForm::ReadCount(const IssueCardFilter& filter,
                                std::function<void(RecordCount)> done) {
  return Read<RecordCount>(
      [filter](TDoorlockRecordManager& store) { return store.CountIssueCardRecords(filter); },
      std::move(done));
}

void IssueRecordForm::CancelRead() {
  if (reading_ == nullptr) return;
  QEventLoop* const loop = reading_;
  ++readTicket_;
  EndReading();
  loop->quit();
}

void IssueRecordForm::WaitForReads() {
  CancelRead();
  while (!reads_.Reap()) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(kResultPoll);
  }
}

}  // namespace vireo
