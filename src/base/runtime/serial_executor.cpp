/*
 * Queues tasks under a mutex for one thread, which runs each with the mutex released, so a task
 * may post further ones.
 */
#include "base/runtime/serial_executor.h"

#include <pthread.h>

namespace tavro::runtime {

SerialExecutor::SerialExecutor(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

SerialExecutor::~SerialExecutor() { shutdown(); }

void SerialExecutor::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void SerialExecutor::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  // A task may call shutdown() too; the join is skipped then, since a thread cannot join itself.
  if (thread_.joinable() && !on_this_thread()) thread_.join();
}

void SerialExecutor::run() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Checked instead of stopping_, so that tasks posted before the shutdown still run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace tavro::runtime
