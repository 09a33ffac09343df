// What one command-line run works with: the dependency manager's environment and operation lock,
// and the cancel token of the run's work. While a run lasts, a termination signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT) cancels the work that can be cancelled (its children end with it and it fails
// with its cancel text); a run with nothing to cancel, or a second signal, ends the process at once
// with exit code 1.
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/operation_lock.h"
#include "platform/process/job_group.h"

#include <atomic>
#include <memory>
#include <thread>

namespace tavro::cli {

class CliSession {
 public:
  CliSession();
  ~CliSession();
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // The system's dependency environment, without a progress sink (the command line prints no
  // progress). For an install or removal (`operation`) it carries the run's cancel token, and a
  // signal then cancels the operation instead of ending the process.
  dependencies::DependencyEnvironment dependency_environment(bool operation = false);
  dependencies::DependencyOperationLock& dependency_lock() { return lock_; }

 private:
  void watch_signals();

  dependencies::DependencyOperationLock lock_;
  std::shared_ptr<process::JobGroup> job_ = std::make_shared<process::JobGroup>();
  std::atomic<bool> cancellable_{false};
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

}  // namespace tavro::cli
