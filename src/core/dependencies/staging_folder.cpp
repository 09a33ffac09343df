/*
 * Shares one folder between installs and the start-up clean-up through flock: each StagingInUse
 * holds a shared lock on its own descriptor until it is destroyed, and clear_abandoned_staging
 * deletes only when it gets the exclusive lock at once.
 */
#include "core/dependencies/staging_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <system_error>
#include <vector>

namespace tavro::dependencies {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStagingFolder = "_dependency_tmp";

// The lock is taken on the staging folder itself.
int open_lock(const fs::path& root) {
  std::error_code ec;
  fs::create_directories(root / kStagingFolder, ec);
  // O_CLOEXEC keeps a program started during an install from inheriting the descriptor and holding
  // the lock.
  return ::open((root / kStagingFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

StagingInUse::StagingInUse(const fs::path& root) : fd_(open_lock(root)) {
  if (fd_ >= 0) ::flock(fd_, LOCK_SH);
}

StagingInUse::~StagingInUse() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t clear_abandoned_staging(const fs::path& root) {
  const fs::path folder = root / kStagingFolder;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return 0;
  const int fd = open_lock(root);
  if (fd < 0) return 0;
  std::size_t removed = 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::vector<fs::path> entries;
    // Paths are collected first, since removing entries while iterating leaves unspecified what
    // the iterator yields.
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
    for (const auto& entry : entries) {
      std::error_code e;
      // An entry removed only in part sets the error and is not counted.
      if (fs::remove_all(entry, e) > 0 && !e) ++removed;
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace tavro::dependencies
