// The asynchronous runtime the application context builds once: an io_context run by a few worker
// threads for asynchronous command tasks and servers, a separate blocking pool for work that waits
// (child processes, probes, file work), a small service pool for the application's own work, and
// named dedicated threads for long waits of their own (job runs, frame readers, the statistics
// loop, the signal waiter). Every thread it starts is joined when it stops; workers never block on
// a child process.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::runtime {

// The CPUs this process may run on (its affinity mask), at least 1.
unsigned available_cpus();
// The sizes the runtime takes when none are given: one I/O worker per available CPU (at most 8)
// and two blocking threads per CPU (at least 4, at most 16).
unsigned default_io_workers();
unsigned default_blocking_threads();

class AsyncRuntime {
 public:
  // 0 takes the default size. The I/O workers are named "io-worker", the blocking threads
  // "blocking".
  explicit AsyncRuntime(unsigned workers = 0, unsigned blocking_threads = 0);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::io_context& blocking_pool() { return blocking_; }
  std::size_t worker_count() const { return workers_.size(); }
  std::size_t blocking_count() const { return blocking_threads_.size(); }

  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `task` on the blocking pool (the page's commands).
  void spawn_blocking(std::function<void()> task);
  // Runs `task` on the service pool: the application's own work (the integration service's
  // methods), kept apart from the commands so that commands that fill the blocking pool never
  // hold it up, nor it them.
  void spawn_service(std::function<void()> task);
  // Runs `body` on a thread of its own named `name` (at most 15 characters are kept). Throws
  // std::system_error when no thread can be created. The thread is joined by stop(); finished
  // ones are joined as new ones start.
  void start_thread(std::string name, std::function<void()> body);
  // How many dedicated threads are still running their body.
  std::size_t live_threads() const;
  // Waits until no dedicated thread runs its body; false when `timeout` passed first.
  bool wait_for_threads(std::chrono::milliseconds timeout);

  // Stops the workers and the blocking pool and joins every thread, dedicated ones included.
  void stop();

 private:
  struct Dedicated {
    std::thread thread;
    bool done = false;
  };
  void join_finished_locked(std::unique_lock<std::mutex>& lock);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::io_context blocking_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> blocking_guard_;
  boost::asio::thread_pool service_{4};
  std::vector<std::thread> workers_;
  std::vector<std::thread> blocking_threads_;
  mutable std::mutex dedicated_mutex_;
  std::condition_variable dedicated_cv_;
  std::list<Dedicated> dedicated_;
  std::mutex stop_mutex_;
  bool stopped_ = false;
};

}  // namespace tavro::runtime