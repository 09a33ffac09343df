/*
 * Keeps one process-wide list of exit steps and runs it at most once, letting a failed step not
 * stop the later ones.
 */
#include "app/exit_handling.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>
#include <vector>

namespace tavro::app {

namespace {
std::mutex& steps_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void()>>& steps() {
  static std::vector<std::function<void()>> s;
  return s;
}
std::atomic<bool> ran{false};
}  // namespace

void add_exit_step(std::function<void()> step) {
  std::lock_guard lock(steps_mutex());
  steps().push_back(std::move(step));
}

void run_exit_steps() {
  // A second caller returns at once, even while the first is still running the steps.
  if (ran.exchange(true)) return;
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(steps_mutex());
    // Running a copy outside the lock lets a step call add_exit_step without deadlock.
    copy = steps();
  }
  for (auto& step : copy) {
    try {
      step();
    } catch (const std::exception& e) {
      std::cerr << "Exit step failed (non-fatal): " << e.what() << "\n";
    }
  }
}

}  // namespace tavro::app
