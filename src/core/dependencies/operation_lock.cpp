#include "core/dependencies/operation_lock.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace tavro::dependencies {

std::filesystem::path operation_lock_file(const std::filesystem::path& external_root) {
  return external_root / ".dependency-operation.lock";
}

DependencyOperationLock::Held DependencyOperationLock::acquire(const DependencyEnvironment& env) {
  Held held{std::unique_lock<std::timed_mutex>(mutex_, std::defer_lock), std::nullopt};
  while (!held.in_process.try_lock_for(std::chrono::milliseconds(50))) env.check_cancelled();
  const auto file = operation_lock_file(env.external_root());
  for (;;) {
    try {
      held.across_processes = platform::FileLock::try_lock(file);
    } catch (const std::system_error&) {
      // A runtime folder that cannot hold the lock file cannot take the operation either; the
      // operation reports that itself.
      return held;
    }
    if (held.across_processes) return held;
    env.check_cancelled();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavro::dependencies
