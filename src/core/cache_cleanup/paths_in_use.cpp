#include "core/cache_cleanup/paths_in_use.h"

#include <map>
#include <mutex>

namespace tavro::cache_cleanup {

namespace fs = std::filesystem;

namespace {

struct Registry {
  std::mutex mutex;
  std::map<fs::path, int> counts;  // a path may be held by several jobs
};

Registry& registry() {
  static Registry r;
  return r;
}

fs::path normal(const fs::path& p) { return p.lexically_normal(); }

}  // namespace

PathInUse::PathInUse(fs::path path) : path_(normal(path)) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.counts[path_]++;
}

PathInUse::~PathInUse() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (--r.counts[path_] <= 0) r.counts.erase(path_);
}

bool path_in_use(const fs::path& path) {
  fs::path p = normal(path);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& [held, _] : r.counts) {
    auto rel = p.lexically_relative(held);
    if (!rel.empty() && *rel.begin() != "..") return true;
    // A folder that holds a path in use is never emptied of it, and so never removed.
  }
  return false;
}

}  // namespace tavro::cache_cleanup
