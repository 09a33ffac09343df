/*
 * Collects shutdown steps under a lock and runs them once, outside it.
 */
#include "commands/surface/app_services.h"
#include "base/runtime/log_facility.h"

#include <exception>

namespace tavro::surface {

void ExitSteps::add(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

void ExitSteps::run() {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard lock(mutex_);
    if (ran_) return;
    ran_ = true;
    // Running a copy lets a step call add without deadlocking; a step added after this point is
    // not run.
    copy = steps_;
  }
  for (auto& step : copy) {
    try {
      step();
    } catch (const std::exception& e) {
      runtime::log_target("app_lib")->warn("Exit step failed (non-fatal): {}", e.what());
    }
  }
}

}  // namespace tavro::surface
