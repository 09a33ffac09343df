/*
 * Pairs an atomic flag with an eventfd, so that a thread blocked in poll() on a stream can be
 * woken. trigger() makes the eventfd readable and wait_fd, which polls it beside the stream, then
 * answers Cancelled. Nothing here reads the eventfd back, so it stays readable for later waits
 * too.
 */
#include "core/pipeline/cancel_signal.h"

#include "platform/process/process_error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tavro::pipeline {

CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_) throw process::ProcessError(errno);
}

void CancelSignal::trigger() {
  // Set before the write, so a thread woken by the descriptor already finds triggered() true.
  triggered_.store(true);
  std::uint64_t one = 1;
  ssize_t ignored = ::write(fd_.get(), &one, sizeof one);
  (void)ignored;
}

bool CancelSignal::triggered() const { return triggered_.load(); }

WaitResult wait_fd(int fd, short events, const CancelSignal& cancel) { return wait_fd(fd, events, cancel, std::nullopt); }

WaitResult wait_fd(int fd, short events, const CancelSignal& cancel, std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Rounding up turns 0.4 ms left into a wait of 1 ms instead of a busy loop of zero waits; a
      // passed deadline gives 0, since a negative value would make poll() wait forever.
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    int n = ::poll(fds, 2, wait_ms);
    // The next round computes the time left from the fixed deadline, so interruptions do not
    // lengthen the wait.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::Error;
    if (n == 0) return WaitResult::TimedOut;
    // Looked at before the stream, so cancelling wins when both are ready.
    if (fds[1].revents & POLLIN) return WaitResult::Cancelled;
    if (fds[0].revents) return WaitResult::Ready;
  }
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace tavro::pipeline
