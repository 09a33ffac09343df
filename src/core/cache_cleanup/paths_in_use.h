// Folders and files that running jobs still use. A prune leaves them and everything below them
// alone, however old their last write is, so a long job never loses its working files. The
// application context owns the record; jobs and prunes reach it through their services.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>

namespace tavro::cache_cleanup {

class PathsInUse {
 public:
  PathsInUse() = default;
  PathsInUse(const PathsInUse&) = delete;
  PathsInUse& operator=(const PathsInUse&) = delete;

  // True when `path` is, or lies below, a path in use.
  bool in_use(const std::filesystem::path& path) const;

 private:
  friend class PathInUse;
  void hold(const std::filesystem::path& path);
  void release(const std::filesystem::path& path);

  mutable std::mutex mutex_;
  std::map<std::filesystem::path, int> counts_;  // a path may be held by several jobs
};

// Keeps `path` (a file or a folder with everything below it) out of every prune while it lives.
class PathInUse {
 public:
  PathInUse(PathsInUse& record, std::filesystem::path path);
  ~PathInUse();
  PathInUse(PathInUse&& other) noexcept;
  PathInUse(const PathInUse&) = delete;
  PathInUse& operator=(const PathInUse&) = delete;
  PathInUse& operator=(PathInUse&&) = delete;

 private:
  PathsInUse* record_;
  std::filesystem::path path_;
};

}  // namespace tavro::cache_cleanup
