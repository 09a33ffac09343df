/*
 * Answers a yes-or-no probe from a kept value, with one run at a time to renew it. get() answers
 * from that value or queues the caller, and starts a run when the value is stale; the run stores
 * its result and answers the queue. Callbacks are called after the mutex is released, so they may
 * call get() again.
 */
#include "core/integration/capability_probe.h"

#include <future>
#include <system_error>

namespace tavro::integration {

void CapabilityProbe::get(const StartThread& start, Done done) {
  std::optional<bool> known;
  bool start_run = false;
  {
    std::lock_guard lock(mutex_);
    // Reading the value and joining the queue share one lock, so a run that ends meanwhile cannot
    // miss this caller.
    known = value_;
    if (!known) waiting_.push_back(std::move(done));
    const bool stale = !value_ || std::chrono::steady_clock::now() - asked_at_ >= refresh_;
    if (stale && !running_) {
      running_ = true;
      start_run = true;
    }
  }
  if (start_run) run(start);
  if (known) done(*known);
}

bool CapabilityProbe::wait(const StartThread& start) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  get(start, [answer](bool nvidia) { answer->set_value(nvidia); });
  return future.get();
}

std::size_t CapabilityProbe::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

void CapabilityProbe::run(const StartThread& start) {
  auto self = shared_from_this();
  auto body = [self] {
    bool nvidia = false;
    try {
      nvidia = self->probe_ ? self->probe_() : false;
    } catch (...) {
      // A probe that throws counts as a false answer and is kept like any other for the refresh
      // period.
      nvidia = false;
    }
    std::vector<Done> waiting;
    {
      std::lock_guard lock(self->mutex_);
      self->value_ = nvidia;
      self->asked_at_ = std::chrono::steady_clock::now();
      self->running_ = false;
      ++self->runs_;
      waiting.swap(self->waiting_);
    }
    for (auto& done : waiting) done(nvidia);
  };
  try {
    start(body);
  } catch (const std::system_error&) {
    // No thread: answer "no NVIDIA GPU" for now and try again at the next request.
    std::vector<Done> waiting;
    {
      std::lock_guard lock(mutex_);
      running_ = false;
      waiting.swap(waiting_);
    }
    for (auto& done : waiting) done(false);
  }
}

}  // namespace tavro::integration
