// The lock that keeps dependency installs and removals from overlapping: within the process, and
// across processes on the same runtime folder (the window and a command line run alongside), by a
// file lock in that folder. A caller that finds it held waits without limit; only a cancel of its
// own operation ends the wait early.
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "platform/file_lock.h"

#include <mutex>
#include <optional>

namespace tavro::dependencies {

class DependencyOperationLock {
 public:
  // Both locks, released together.
  struct Held {
    std::unique_lock<std::timed_mutex> in_process;
    std::optional<platform::FileLock> across_processes;
  };

  // Throws DependencyError(kCancelledText) when the operation is cancelled while waiting.
  Held acquire(const DependencyEnvironment& env);

 private:
  std::timed_mutex mutex_;
};

// The file whose lock the operations on the runtime folder `external_root` share.
std::filesystem::path operation_lock_file(const std::filesystem::path& external_root);

}  // namespace tavro::dependencies
