// The thread that takes the termination signals for a transport: at the first one it asks the
// transport to exit, so every signal goes through the same exit path as closing the window. Every
// other thread keeps them blocked (see base/runtime/termination_signals.h).
#pragma once

#include "base/runtime/async_runtime.h"
#include "base/runtime/termination_signals.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>

namespace tavro::shell {

class TerminationWatch {
 public:
  // `on_signal` runs on the waiting thread, once per signal that arrives.
  TerminationWatch(runtime::AsyncRuntime& runtime, std::function<void()> on_signal) : state_(std::make_shared<State>()) {
    runtime.start_thread("signal-wait", [state = state_, on_signal = std::move(on_signal)] {
      const sigset_t set = runtime::termination_signals();
      const timespec tick{0, 200'000'000};
      while (!state->stop) {
        if (::sigtimedwait(&set, nullptr, &tick) < 0) continue;
        std::lock_guard lock(state->mutex);
        if (state->stop) break;
        state->signalled = true;
        on_signal();
      }
    });
  }
  ~TerminationWatch() { stop(); }
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  bool signalled() const { return state_->signalled; }
  // Once this returns, `on_signal` runs no more; the waiting thread ends within one tick.
  void stop() {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }

 private:
  struct State {
    std::mutex mutex;  // held while `on_signal` runs
    std::atomic<bool> stop{false};
    std::atomic<bool> signalled{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavro::shell
