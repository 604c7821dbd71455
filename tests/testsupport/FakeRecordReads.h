#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "recordstore/RecordReads.h"

namespace vireo::test {

// The records dialog's store, whose every read waits until the test answers it: from the
// test's thread or another one, as the store's thread would, in the order the reads were asked.
// A read never answered is dropped with the fake, its `done` never called.
class FakeRecordReads final : public RecordReads {
 public:
  struct PageAsked {
    IssueCardFilter filter;
    std::optional<IssueCardCursor> after;
    int limit = 0;
  };

  void QueryIssueCardRecords(const IssueCardFilter& filter,
                             const std::optional<IssueCardCursor>& after, int limit,
                             ReadDone<IssueCardPage> done) override {
    const std::lock_guard<std::mutex> hold(lock_);
    pagesAsked_.push_back({filter, after, limit});
    pages_.push_back(std::move(done));
    asked_.notify_all();
  }
  void CountIssueCardRecords(const IssueCardFilter& /*filter*/,
                             ReadDone<std::int64_t> done) override {
    const std::lock_guard<std::mutex> hold(lock_);
    counts_.push_back(std::move(done));
    asked_.notify_all();
  }

  // Answers the first page read not yet answered, waiting for one to be asked (at most
  // kAskWait); false when none was.
  bool AnswerPage(StoreResult<IssueCardPage> result) { return Answer(pages_, std::move(result)); }
  bool AnswerCount(StoreResult<std::int64_t> result) { return Answer(counts_, std::move(result)); }
  std::vector<PageAsked> PagesAsked() {
    const std::lock_guard<std::mutex> hold(lock_);
    return pagesAsked_;
  }

 private:
  // Waiting.h is left out on purpose: its WaitUntil would be taken over the UI tests' own, which
  // lets the events go on.
  static constexpr std::chrono::seconds kAskWait{20};

  template <class T>
  bool Answer(std::deque<ReadDone<T>>& waiting, StoreResult<T> result) {
    ReadDone<T> done;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!asked_.wait_for(hold, kAskWait, [&] { return !waiting.empty(); })) return false;
      done = std::move(waiting.front());
      waiting.pop_front();
    }
    done(std::move(result));
    return true;
  }

  std::mutex lock_;
  std::condition_variable asked_;
  std::deque<ReadDone<IssueCardPage>> pages_;
  std::deque<ReadDone<std::int64_t>> counts_;
  std::vector<PageAsked> pagesAsked_;
};

}  // namespace vireo::test
