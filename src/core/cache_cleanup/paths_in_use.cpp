/*
 * Counts the holds on each path under one mutex. A PathInUse adds one hold on its normalized path
 * when built and gives it back when destroyed, so two jobs can share a folder and it stays in use
 * until the second lets go.
 */
#include "core/cache_cleanup/paths_in_use.h"

namespace tavro::cache_cleanup {

namespace fs = std::filesystem;

void PathsInUse::hold(const fs::path& path) {
  std::lock_guard lock(mutex_);
  counts_[path]++;
}

void PathsInUse::release(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (--counts_[path] <= 0) counts_.erase(path);
}

bool PathsInUse::in_use(const fs::path& path) const {
  fs::path p = path.lexically_normal();
  std::lock_guard lock(mutex_);
  for (const auto& [held, _] : counts_) {
    auto rel = p.lexically_relative(held);
    // With "/a/b" held, "/a/b/c" gives "c" and "/a/b" gives ".", so both are in use; "/a/x" gives
    // "../x" and is not. An empty result means the two cannot be related, such as absolute against
    // relative.
    if (!rel.empty() && *rel.begin() != "..") return true;
    // A folder that holds a path in use is never emptied of it, and so never removed.
  }
  return false;
}

PathInUse::PathInUse(PathsInUse& record, fs::path path) : record_(&record), path_(path.lexically_normal()) {
  record_->hold(path_);
}

PathInUse::PathInUse(PathInUse&& other) noexcept : record_(other.record_), path_(std::move(other.path_)) {
  // The destructor tests for null, so one hold is released once.
  other.record_ = nullptr;
}

PathInUse::~PathInUse() {
  if (record_) record_->release(path_);
}

}  // namespace tavro::cache_cleanup
