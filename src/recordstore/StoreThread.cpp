#include "recordstore/StoreThread.h"

#include <utility>

namespace vireo {

StoreThread::StoreThread(std::function<void(const Task&)> execute, std::function<void()> finish)
    : execute_(std::move(execute)), finish_(std::move(finish)), thread_([this] { Loop(); }) {}

StoreThread::~StoreThread() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool StoreThread::Run(std::function<void()> operation, std::chrono::milliseconds limit) noexcept {
  try {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto task = std::make_shared<Task>(std::move(operation), false);
    std::future<void> finished = task->done_.get_future();
    {
      const std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back(task);
    }
    wake_.notify_one();
    if (limit <= std::chrono::milliseconds::zero()) {
      finished.wait();
      return true;
    }
    if (finished.wait_until(deadline) == std::future_status::ready) return true;
    Abandon(task);
    return false;
  } catch (...) {
    // Only a failure to queue the task lands here.
    return false;
  }
}

void StoreThread::Post(std::function<void()> operation) noexcept {
  try {
    auto task = std::make_shared<Task>(std::move(operation), true);
    {
      const std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  } catch (...) {
    // A check that could not be queued is made at the next one.
  }
}

std::shared_ptr<StoreThread::Task> StoreThread::Start(std::function<void()> operation,
                                                      std::function<void()> ended) noexcept {
  try {
    auto task = std::make_shared<Task>(std::move(operation), false);
    task->ended_ = std::move(ended);
    {
      const std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back(task);
    }
    wake_.notify_one();
    return task;
  } catch (...) {
    return nullptr;
  }
}

void StoreThread::Abandon(const std::shared_ptr<Task>& task) {
  const std::lock_guard<std::mutex> hold(lock_);
  task->abandoned_ = true;
  std::erase(tasks_, task);
}

bool StoreThread::Abandoned(const Task& task) {
  const std::lock_guard<std::mutex> hold(lock_);
  return task.abandoned_;
}

void StoreThread::Loop() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    execute_(*task);
    if (task->ended_) task->ended_();
    task->done_.set_value();
  }
  finish_();
}

}  // namespace vireo
