// A one-way signal that wakes threads blocked in poll(): the pipeline's reader threads wait on
// their stream and on this signal, so that a run can end them even when a stray grandchild keeps
// a pipe open.
#pragma once

#include "platform/process/unique_fd.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace tavro::pipeline {

class CancelSignal {
 public:
  CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void trigger();
  // Read without a system call: a thread may ask before each blocking step.
  bool triggered() const;
  // The descriptor to poll for POLLIN.
  int fd() const { return fd_.get(); }

 private:
  process::UniqueFd fd_;
  std::atomic<bool> triggered_{false};
};

enum class WaitResult { Ready, Cancelled, TimedOut, Error };

// Waits until `fd` reports `events` (POLLIN or POLLOUT; hang-up and errors count as ready) or the
// signal is triggered.
WaitResult wait_fd(int fd, short events, const CancelSignal& cancel);
// The same, giving up after `timeout` (TimedOut); without one it waits as long as it takes.
WaitResult wait_fd(int fd, short events, const CancelSignal& cancel, std::optional<std::chrono::milliseconds> timeout);

// Makes reads and writes on our end of a pipe return at once instead of blocking.
void set_nonblocking(int fd);

}  // namespace tavro::pipeline
