#include "base/runtime/async_runtime.h"

#include <boost/asio/post.hpp>

#include <pthread.h>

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

void AsyncRuntime::spawn_service(std::function<void()> task) { boost::asio::post(service_, std::move(task)); }

void AsyncRuntime::join_finished_locked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> finished;
  for (auto it = dedicated_.begin(); it != dedicated_.end();) {
    if (it->done) {
      finished.push_back(std::move(it->thread));
      it = dedicated_.erase(it);
    } else {
      ++it;
    }
  }
  lock.unlock();
  for (auto& t : finished)
    if (t.joinable()) t.join();
  lock.lock();
}

void AsyncRuntime::start_thread(std::string name, std::function<void()> body) {
  std::unique_lock lock(dedicated_mutex_);
  join_finished_locked(lock);
  auto& slot = dedicated_.emplace_back();
  try {
    slot.thread = std::thread([this, &slot, name = std::move(name), body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (...) {
      }
      std::lock_guard done_lock(dedicated_mutex_);
      slot.done = true;
      dedicated_cv_.notify_all();
    });
  } catch (...) {
    dedicated_.pop_back();
    throw;
  }
}

std::size_t AsyncRuntime::live_threads() const {
  std::lock_guard lock(dedicated_mutex_);
  return static_cast<std::size_t>(std::count_if(dedicated_.begin(), dedicated_.end(), [](const Dedicated& d) { return !d.done; }));
}

bool AsyncRuntime::wait_for_threads(std::chrono::milliseconds timeout) {
  std::unique_lock lock(dedicated_mutex_);
  return dedicated_cv_.wait_for(lock, timeout, [&] {
    return std::all_of(dedicated_.begin(), dedicated_.end(), [](const Dedicated& d) { return d.done; });
  });
}

void AsyncRuntime::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  guard_.reset();
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  blocking_.stop();
  blocking_.join();
  service_.stop();
  service_.join();
  std::list<Dedicated> all;
  {
    std::lock_guard lock(dedicated_mutex_);
    all.swap(dedicated_);
  }
  for (auto& d : all)
    if (d.thread.joinable()) d.thread.join();
}

}  // namespace tavro
