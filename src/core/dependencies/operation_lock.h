// The lock that keeps dependency installs and removals from overlapping anywhere in the process.
// A caller that finds it held waits without limit; only a cancel of its own operation ends the
// wait early.
#pragma once

#include "core/dependencies/dependency_environment.h"

#include <mutex>

namespace tavro::deps {

class DependencyOperationLock {
 public:
  // Throws DependencyError(kCancelledText) when the operation is cancelled while waiting.
  std::unique_lock<std::timed_mutex> acquire(const DependencyEnvironment& env);

 private:
  std::timed_mutex mutex_;
};

}  // namespace tavro::deps
