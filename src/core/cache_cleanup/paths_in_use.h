// Folders and files that running jobs still use. A prune leaves them and everything below them
// alone, however old their last write is, so a long job never loses its working files.
#pragma once

#include <filesystem>

namespace tavro::cache_cleanup {

// Keeps `path` (a file or a folder with everything below it) out of every prune while it lives.
class PathInUse {
 public:
  explicit PathInUse(std::filesystem::path path);
  ~PathInUse();
  PathInUse(const PathInUse&) = delete;
  PathInUse& operator=(const PathInUse&) = delete;

 private:
  std::filesystem::path path_;
};

// True when `path` is, or lies below, a path in use.
bool path_in_use(const std::filesystem::path& path);

}  // namespace tavro::cache_cleanup
