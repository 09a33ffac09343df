// One prune of temporary data at a time, and background prunes at most every interval. The
// application context owns one throttle.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace tavro::cache_cleanup {

class PruneThrottle {
 public:
  PruneThrottle() = default;
  PruneThrottle(const PruneThrottle&) = delete;
  PruneThrottle& operator=(const PruneThrottle&) = delete;

  // True when a prune may start now; it then counts as running until finished(). Without
  // `force`, a prune that finished less than `interval` ago makes it not due; a clock set back
  // before the last prune makes it due.
  bool due(std::chrono::nanoseconds interval, bool force);
  // Marks the running prune as finished now.
  void finished();

 private:
  std::mutex mutex_;
  bool running_ = false;
  std::optional<std::chrono::system_clock::time_point> last_prune_;
};

}  // namespace tavro::cache_cleanup
