/*
 * A thread exists only while there is work: post() starts one when none is running, loop() drains
 * the deque on it, and stop() makes it end after the current task. One mutex guards the deque and
 * both flags, and it is released around every task callback, so a callback may post again.
 */
#include "core/discord_rpc/presence_queue.h"

#include <exception>

namespace tavro::discord_rpc {

PresenceQueue::PresenceQueue(ThreadStarter start_thread) : start_thread_(std::move(start_thread)) {}

PresenceQueue::~PresenceQueue() {
  stop();
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return !running_; });
}

void PresenceQueue::post(Task task) {
  std::unique_lock lock(mutex_);
  if (stopped_) {
    lock.unlock();
    task.dropped("task was cancelled");
    return;
  }
  tasks_.push_back(std::move(task));
  if (running_) return;
  // Set before unlocking, so that a concurrent post only queues its task instead of starting a
  // second thread.
  running_ = true;
  lock.unlock();
  try {
    start_thread_("presence", [this] { loop(); });
  } catch (const std::exception& e) {
    std::deque<Task> orphans;
    {
      std::lock_guard relock(mutex_);
      running_ = false;
      // Takes tasks that other threads queued during the failed start too, since no loop will come
      // for them.
      orphans.swap(tasks_);
      idle_cv_.notify_all();
    }
    for (auto& t : orphans) t.dropped(std::string("no thread could be started: ") + e.what());
  }
}

void PresenceQueue::loop() {
  std::unique_lock lock(mutex_);
  while (!tasks_.empty() && !stopped_) {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task.run();
    lock.lock();
  }
  running_ = false;
  idle_cv_.notify_all();
}

void PresenceQueue::stop() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
  for (auto& t : dropped) t.dropped("task was cancelled");
}

bool PresenceQueue::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [&] { return !running_ && tasks_.empty(); });
}

}  // namespace tavro::discord_rpc
