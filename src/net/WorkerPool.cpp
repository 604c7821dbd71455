#include "net/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace vireo {

WorkerPool::WorkerPool(std::chrono::milliseconds idleLimit, std::size_t maxThreads)
    : idleLimit_(idleLimit), maxThreads_(maxThreads) {}

WorkerPool::~WorkerPool() { Join(); }

bool WorkerPool::Post(Task task) {
  std::unique_lock lock(mutex_);
  const std::uint64_t id = nextId_++;
  tasks_.push_back({id, std::move(task)});
  if (idle_ + starting_ >= tasks_.size()) {
    wake_.notify_one();
    return true;
  }
  // At the bound: a thread that finishes its task takes this one in its turn.
  if (maxThreads_ != 0 && threads_.size() >= maxThreads_) return true;
  // Made outside the lock: making a thread is slow, and the workers need the lock.
  const ThreadList::iterator self = threads_.emplace(threads_.end());
  ++starting_;
  lock.unlock();
  std::thread thread;
  try {
    thread = std::thread([this, self] { Run(self); });
  } catch (const std::system_error&) {
    lock.lock();
    --starting_;
    threads_.erase(self);
    changed_.notify_all();
    // A thread alive or being made will come to the task; otherwise nobody ever would.
    if (!threads_.empty()) return true;
    const auto queued =
        std::find_if(tasks_.begin(), tasks_.end(), [id](const Queued& q) { return q.id == id; });
    if (queued == tasks_.end()) return true;
    tasks_.erase(queued);
    return false;
  }
  lock.lock();
  *self = std::move(thread);
  changed_.notify_all();
  return true;
}

void WorkerPool::Run(ThreadList::iterator self) {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    if (tasks_.empty() && !joining_) {
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, idleLimit_, [this] { return !tasks_.empty() || joining_; });
      --idle_;
      if (!woken) {
        // A thread still counts towards the bound until it has left: a task posted meanwhile,
        // while the lock is let go below, is taken rather than left to nobody.
        changed_.wait(lock, [self] { return self->joinable(); });
        if (!tasks_.empty()) continue;
        return Leave(lock, self);
      }
      continue;
    }
    if (tasks_.empty()) return Leave(lock, self);
    Task task = std::move(tasks_.front().task);
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The task's own failure; the worker goes on.
    }
    task = nullptr;  // what the task holds goes before the next one starts
    lock.lock();
  }
}

// Joins the thread that left before, so that at most one thread that has left is not joined yet.
void WorkerPool::Leave(std::unique_lock<std::mutex>& lock, ThreadList::iterator self) {
  changed_.wait(lock, [self] { return self->joinable(); });
  std::thread previous = std::move(retired_);
  retired_ = std::move(*self);
  threads_.erase(self);
  changed_.notify_all();
  lock.unlock();
  if (previous.joinable()) previous.join();
}

void WorkerPool::Join() {
  std::unique_lock lock(mutex_);
  joining_ = true;
  wake_.notify_all();
  changed_.wait(lock, [this] { return threads_.empty(); });
  std::thread last = std::move(retired_);
  joining_ = false;
  lock.unlock();
  if (last.joinable()) last.join();
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t WorkerPool::IdleThreads() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

}  // namespace vireo
