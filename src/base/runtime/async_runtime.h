// The process-wide asynchronous runtime: an io_context run by a few worker threads for
// asynchronous command tasks and servers, and a separate blocking pool for work that waits
// (child processes, probes, file work). Workers never block on a child process.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tavro {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned workers = 0, unsigned blocking_threads = 0);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }

  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Runs `task` on the blocking pool.
  void spawn_blocking(std::function<void()> task);

  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

// The runtime shared by the whole process, created on first use.
AsyncRuntime& runtime();

}  // namespace tavro
