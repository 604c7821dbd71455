#pragma once

// The listener's worker threads: a pool that grows with the tasks in flight, up to its bound if
// it has one, keeps idle threads for reuse and retires a thread once it has been idle for a
// while. Without a bound a task never waits behind another one that is slow; with one, tasks
// beyond it wait in the order they were posted until a thread is free.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace vireo {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  // A thread idle for `idleLimit` ends; none is made before the first task. At most
  // `maxThreads` threads live at once; 0: no bound.
  explicit WorkerPool(std::chrono::milliseconds idleLimit, std::size_t maxThreads = 0);
  ~WorkerPool();  // as Join
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker: an idle one when there is one, otherwise a new thread, or at the
  // bound the first thread that is free, after the tasks posted before. An exception
  // escaping the task is dropped. Any thread may post, a task too. False, and the task dropped
  // unrun, only when no thread could be made and none is left to run it later.
  bool Post(Task task);

  // Runs the tasks still queued, then ends every thread and waits for them. No task may be posted
  // from now on, except by the tasks themselves until they end. Not from a worker.
  void Join();

  // Threads alive, idle ones included, and those of them waiting for a task; for tests and
  // measurements.
  std::size_t Threads() const;
  std::size_t IdleThreads() const;

 private:
  using ThreadList = std::list<std::thread>;
  struct Queued {
    std::uint64_t id;
    Task task;
  };
  void Run(ThreadList::iterator self);
  void Leave(std::unique_lock<std::mutex>& lock, ThreadList::iterator self);

  const std::chrono::milliseconds idleLimit_;
  const std::size_t maxThreads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // a task or Join for the idle threads
  std::condition_variable changed_;  // an entry of threads_ filled or removed
  std::deque<Queued> tasks_;
  std::uint64_t nextId_ = 0;
  // Every thread alive. An entry is made before its thread starts and filled once it has; a
  // thread removes its own entry when it retires.
  ThreadList threads_;
  // The last thread to retire: the next one to retire joins it, Join joins the last.
  std::thread retired_;
  std::size_t idle_ = 0;
  std::size_t starting_ = 0;  // made, not yet looking for a task: they count as idle
  bool joining_ = false;
};

}  // namespace vireo
