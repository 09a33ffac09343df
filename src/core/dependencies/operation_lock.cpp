#include "core/dependencies/operation_lock.h"

#include <chrono>

namespace tavro::deps {

std::unique_lock<std::timed_mutex> DependencyOperationLock::acquire(const DependencyEnvironment& env) {
  std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
  while (!lock.try_lock_for(std::chrono::milliseconds(50))) env.check_cancelled();
  return lock;
}

}  // namespace tavro::deps
