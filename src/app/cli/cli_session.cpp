/*
 * Runs a watcher thread that waits for termination signals while the command does its work on
 * another thread. Asking for an operation's environment shares the session's cancel token with
 * that work and tells the watcher that a first signal may cancel it. The destructor raises a stop
 * flag, which the watcher sees between waits, and joins it.
 */
#include "app/cli/cli_session.h"

#include "base/runtime/termination_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace tavro::cli {

namespace {

void write_stderr(const char* text, std::size_t size) {
  while (size) {
    ssize_t n = ::write(STDERR_FILENO, text, size);
    if (n < 0 && errno == EINTR) continue;
    // Gives up quietly on a write error, since there is nowhere left to report it.
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

CliSession::CliSession() {
  // The termination signals are blocked in every thread since start-up; this thread takes them.
  watcher_ = std::thread([this] { watch_signals(); });
}

CliSession::~CliSession() {
  stop_ = true;
  watcher_.join();
}

dependencies::DependencyEnvironment CliSession::dependency_environment(bool operation) {
  dependencies::DependencyEnvironment env = dependencies::DependencyEnvironment::from_system();
  if (operation) {
    env.job = job_;
    cancellable_ = true;
  }
  return env;
}

void CliSession::watch_signals() {
  const sigset_t set = runtime::termination_signals();
  const timespec tick{0, 100'000'000};
  bool cancelled = false;
  while (!stop_) {
    // A negative result is mostly the 100,000,000 ns (0.1 s) wait running out; looping back checks
    // the stop flag, so the destructor waits about that long at most.
    if (::sigtimedwait(&set, nullptr, &tick) < 0) continue;
    if (cancelled || !cancellable_) {
      static const char text[] = "tavro-cli error: Interrupted\n";
      write_stderr(text, sizeof text - 1);
      // Ends the process from this thread without running destructors, one of which would try to
      // join this very thread.
      std::_Exit(1);
    }
    cancelled = true;
    job_->cancel();
  }
}

}  // namespace tavro::cli
