#include "core/cache_cleanup/temp_prune_throttle.h"

#include <mutex>
#include <optional>

namespace tavro::cache_cleanup {

namespace {

struct Throttle {
  std::mutex mutex;
  bool running = false;
  std::optional<std::chrono::system_clock::time_point> last_prune;
};

Throttle& throttle() {
  static Throttle t;
  return t;
}

}  // namespace

bool temp_prune_due(std::chrono::nanoseconds interval, bool force) {
  auto& t = throttle();
  std::lock_guard lock(t.mutex);
  if (t.running) return false;
  if (!force && t.last_prune) {
    auto now = std::chrono::system_clock::now();
    if (now >= *t.last_prune && now - *t.last_prune < interval) return false;
  }
  t.running = true;
  return true;
}

void record_temp_prune_time() {
  auto& t = throttle();
  std::lock_guard lock(t.mutex);
  t.running = false;
  t.last_prune = std::chrono::system_clock::now();
}

void reset_temp_prune_throttle() {
  auto& t = throttle();
  std::lock_guard lock(t.mutex);
  t.running = false;
  t.last_prune.reset();
}

}  // namespace tavro::cache_cleanup
