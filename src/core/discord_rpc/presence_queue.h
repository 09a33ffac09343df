// A queue of presence tasks run one after another, in the order they were posted, on a named
// thread that the runtime starts when work arrives and that ends when the queue is empty. Stopping
// drops what has not started; the running task is left to end by itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace tavro::discord_rpc {

using ThreadStarter = std::function<void(std::string name, std::function<void()> body)>;

class PresenceQueue {
 public:
  struct Task {
    std::function<void()> run;
    // Called instead of `run` when the task is dropped (stopped queue, no thread to run it).
    std::function<void(const std::string& why)> dropped;
  };

  explicit PresenceQueue(ThreadStarter start_thread);
  // Stops and waits until the thread has left its loop.
  ~PresenceQueue();
  PresenceQueue(const PresenceQueue&) = delete;
  PresenceQueue& operator=(const PresenceQueue&) = delete;

  void post(Task task);
  // Drops the waiting tasks; later posts are dropped at once.
  void stop();
  // Waits until no task runs and none waits; false when `timeout` passed first.
  bool wait_idle(std::chrono::milliseconds timeout);

 private:
  void loop();

  ThreadStarter start_thread_;
  std::mutex mutex_;
  std::condition_variable idle_cv_;
  std::deque<Task> tasks_;
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace tavro::discord_rpc
