// An exclusive advisory lock on a file (flock), held while the object lives. Other processes that
// ask for the same file wait or are refused; so is another opening of it in this process. The
// descriptor is close-on-exec, so child processes never hold the lock.
#pragma once

#include <filesystem>
#include <optional>

namespace tavro::platform {

class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Takes the lock when it is free, creating the file (and its folder) when needed; nothing when
  // another holds it. Throws std::system_error when the file cannot be opened.
  static std::optional<FileLock> try_lock(const std::filesystem::path& file);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tavro::platform
