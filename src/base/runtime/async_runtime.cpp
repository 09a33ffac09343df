/*
 * Runs tasks on three shared pools and long bodies on dedicated threads. The constructor starts
 * the I/O and blocking threads, each of which stays inside the run() of its context until stop()
 * ends it, while the spawn calls only post to a pool and return. Dedicated threads live in a list
 * guarded by dedicated_mutex_; each marks its entry done, and a later start_thread() or stop()
 * joins it.
 */
#include "base/runtime/async_runtime.h"

#include <boost/asio/post.hpp>

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace tavro::runtime {

unsigned available_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned default_io_workers() { return std::clamp(available_cpus(), 1u, 8u); }

// One CPU gives 2, raised to 4; six give 12; twelve give 24, cut to 16.
unsigned default_blocking_threads() { return std::clamp(available_cpus() * 2, 4u, 16u); }

namespace {

void run_named(boost::asio::io_context& io, const char* name) {
  ::pthread_setname_np(::pthread_self(), name);
  io.run();
}

}  // namespace

// The work guards exist before the first thread starts; without them run() would return as soon as
// its queue was empty.
AsyncRuntime::AsyncRuntime(unsigned workers, unsigned blocking_threads)
    : guard_(boost::asio::make_work_guard(io_)), blocking_guard_(boost::asio::make_work_guard(blocking_)) {
  const unsigned n = workers ? workers : default_io_workers();
  const unsigned b = blocking_threads ? blocking_threads : default_blocking_threads();
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { run_named(io_, "io-worker"); });
  for (unsigned i = 0; i < b; ++i) blocking_threads_.emplace_back([this] { run_named(blocking_, "blocking"); });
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
  // The joins run with the mutex released, so other callers are not held up by them.
  lock.unlock();
  for (auto& t : finished)
    if (t.joinable()) t.join();
  lock.lock();
}

void AsyncRuntime::start_thread(std::string name, std::function<void()> body) {
  std::unique_lock lock(dedicated_mutex_);
  join_finished_locked(lock);
  // A list keeps this reference valid while other entries come and go, and even after stop() swaps
  // the list away.
  auto& slot = dedicated_.emplace_back();
  try {
    slot.thread = std::thread([this, &slot, name = std::move(name), body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (...) {
      }
      // start_thread() holds this mutex until slot.thread is set, so `done` never shows before
      // there is a handle to join.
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
  // Tasks still queued are left unrun; one already running finishes before its thread is joined.
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  blocking_guard_.reset();
  blocking_.stop();
  for (auto& t : blocking_threads_)
    if (t.joinable()) t.join();
  service_.stop();
  service_.join();
  std::list<Dedicated> all;
  {
    std::lock_guard lock(dedicated_mutex_);
    all.swap(dedicated_);
  }
  // Joined without dedicated_mutex_, which an ending body needs to mark itself done; holding it
  // here would deadlock.
  for (auto& d : all)
    if (d.thread.joinable()) d.thread.join();
}

}  // namespace tavro::runtime
