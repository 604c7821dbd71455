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

bool StoreThread::Run(std::function<void()> operation, std::chrono::milliseconds limit,
                      std::uint32_t client) noexcept {
  try {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto task = std::make_shared<Task>(std::move(operation), false);
    std::future<void> finished = task->done_.get_future();
    Queue(client, task);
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
    Queue(0, std::make_shared<Task>(std::move(operation), true));
  } catch (...) {
    // A check that could not be queued is made at the next one.
  }
}

std::shared_ptr<StoreThread::Task> StoreThread::Start(std::function<void()> operation,
                                                      std::function<void()> ended) noexcept {
  try {
    auto task = std::make_shared<Task>(std::move(operation), false);
    task->ended_ = std::move(ended);
    Queue(0, task);
    return task;
  } catch (...) {
    return nullptr;
  }
}

// A task given up stays in the queue, where its turn passes it by.
void StoreThread::Abandon(const std::shared_ptr<Task>& task) {
  const std::lock_guard<std::mutex> hold(lock_);
  task->abandoned_ = true;
}

bool StoreThread::Abandoned(const Task& task) {
  const std::lock_guard<std::mutex> hold(lock_);
  return task.abandoned_;
}

std::size_t StoreThread::Waiting() {
  const std::lock_guard<std::mutex> hold(lock_);
  return tasks_.Size();
}

void StoreThread::Queue(std::uint32_t client, std::shared_ptr<Task> task) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    tasks_.Push(client, queued_++, std::move(task));
  }
  wake_.notify_one();
}

void StoreThread::Loop() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [this] { return stopping_ || !tasks_.Empty(); });
      if (stopping_) break;
      task = tasks_.Pop();
      if (task->abandoned_) continue;
    }
    execute_(*task);
    if (task->ended_) task->ended_();
    task->done_.set_value();
  }
  finish_();
}

}  // namespace vireo
