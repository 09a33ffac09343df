// The dependency manager's part of the application services: the one operation lock every
// install and removal takes, and the cancel tokens of the operations that run, so that the exit
// ends them (their children included) before the runtime stops.
#pragma once

#include "core/dependencies/operation_lock.h"
#include "platform/process/job_group.h"

#include <memory>

namespace tavro::dependencies {

class DependencyService {
 public:
  dependencies::DependencyOperationLock& lock() { return lock_; }
  // A token for a new operation, tracked while the operation holds it.
  std::shared_ptr<process::JobGroup> begin() { return operations_.start(); }
  // Cancels every running install and removal.
  void cancel_all() { operations_.cancel_all(); }
  std::size_t running() const { return operations_.running(); }

 private:
  dependencies::DependencyOperationLock lock_;
  process::RunningJobs operations_;
};

}  // namespace tavro::dependencies
