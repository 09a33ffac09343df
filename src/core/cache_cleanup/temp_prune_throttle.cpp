/*
 * Decides under one mutex whether a prune may start. Each due() that answers true needs a
 * finished(), or later calls are refused.
 */
#include "core/cache_cleanup/temp_prune_throttle.h"

namespace tavro::cache_cleanup {

bool PruneThrottle::due(std::chrono::nanoseconds interval, bool force) {
  std::lock_guard lock(mutex_);
  if (running_) return false;
  if (!force && last_prune_) {
    auto now = std::chrono::system_clock::now();
    // With an interval of 600 s, 599 s after the last end is too early and 600 s is due.
    if (now >= *last_prune_ && now - *last_prune_ < interval) return false;
  }
  running_ = true;
  return true;
}

void PruneThrottle::finished() {
  std::lock_guard lock(mutex_);
  running_ = false;
  last_prune_ = std::chrono::system_clock::now();
}

}  // namespace tavro::cache_cleanup
