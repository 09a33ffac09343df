#include "base/runtime/async_runtime.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace tavro {

namespace {
unsigned default_workers() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }
}  // namespace

AsyncRuntime::AsyncRuntime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)),
      blocking_(blocking_threads ? blocking_threads : std::max(4u, default_workers() * 2)) {
  unsigned n = workers ? workers : default_workers();
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
}

AsyncRuntime::~AsyncRuntime() { stop(); }

void AsyncRuntime::spawn(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }

void AsyncRuntime::spawn_blocking(std::function<void()> task) { boost::asio::post(blocking_, std::move(task)); }

void AsyncRuntime::stop() {
  if (stopped_) return;
  stopped_ = true;
  guard_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
}

AsyncRuntime& runtime() {
  // Never destroyed: worker threads may still be finishing tasks while the process exits.
  static auto* instance = new AsyncRuntime();
  return *instance;
}

}  // namespace tavro
