#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "request/FairQueue.h"

namespace vireo {

// The store's thread: it owns the database connection (Qt SQL allows a connection only on the
// thread that made it) and runs the operations handed to it one at a time, each whole before the
// next starts. The clients take turns (FairQueue): a client with many operations waiting has one
// run, then the next client's, and whoever queues while his operation is under way comes before
// his next; a client's own operations run in the order they came. Callers without a client
// (key 0: the window, the store's own checks) are one client among the others.
//
// A caller waits at most its time limit, the time in the queue included. When it gives up, an
// operation that has not begun is dropped and never runs; one under way runs to its end (a
// statement that its server does not answer ends when the server answers or the connection is
// found dead) and is never run again. An operation therefore owns what it uses, and its caller
// reads a result only when Run says it ran.
class StoreThread {
 public:
  // One operation on its way, shared by its caller and the thread so that either may be gone
  // first.
  class Task {
   public:
    Task(std::function<void()> operation, bool quiet)
        : operation_(std::move(operation)), quiet_(quiet) {}
    void operator()() const { operation_(); }
    // Posted rather than run: nobody waits for it, and its failure is no caller's business.
    bool Quiet() const { return quiet_; }

   private:
    friend class StoreThread;
    const std::function<void()> operation_;
    const bool quiet_;
    std::function<void()> ended_;  // for a caller that does not wait
    std::promise<void> done_;
    bool abandoned_ = false;  // under the thread's lock: the caller has given up
  };

  // `execute` runs each task on the thread (the task's call, guarded as the owner wants: it must
  // not throw); `finish` runs on the thread after the last, before it ends.
  StoreThread(std::function<void(const Task&)> execute, std::function<void()> finish);
  // Ends the thread once the task under way is done; tasks still queued are released unrun. No
  // Run may be waiting.
  ~StoreThread();
  StoreThread(const StoreThread&) = delete;
  StoreThread& operator=(const StoreThread&) = delete;

  // Runs `operation` on the thread in the turn of `client` (a RequestContext's clientKey) and
  // waits for it, at most `limit` (zero or less: as long as it takes). True when it ran; false
  // when the caller gave up or it could not be queued.
  bool Run(std::function<void()> operation, std::chrono::milliseconds limit,
           std::uint32_t client = 0) noexcept;
  // Queues `operation` as a quiet task of no client and returns at once.
  void Post(std::function<void()> operation) noexcept;
  // Queues `operation` for a caller that does not wait, and returns at once: `ended` runs on the
  // thread right after it (it must not throw), unless it was given up before it began. Null
  // when it could not be queued.
  std::shared_ptr<Task> Start(std::function<void()> operation,
                              std::function<void()> ended) noexcept;
  // Gives `task` up for its caller, as Run does past its limit: dropped when it has not begun,
  // and never run again.
  void Abandon(const std::shared_ptr<Task>& task);
  // Whether the caller of `task` has given up on it (so that it is not run again).
  bool Abandoned(const Task& task);
  // Tasks queued and not yet begun, those given up included; for tests.
  std::size_t Waiting();

 private:
  void Queue(std::uint32_t client, std::shared_ptr<Task> task);
  void Loop();

  const std::function<void(const Task&)> execute_;
  const std::function<void()> finish_;
  std::mutex lock_;
  std::condition_variable wake_;  // a task came, or the thread is to stop
  // A task given up stays until its turn, and is dropped then.
  FairQueue<std::shared_ptr<Task>> tasks_;
  std::uint64_t queued_ = 0;  // tasks queued so far: their order within a client
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace vireo
