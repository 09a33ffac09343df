// A started child process.
//
// spawn() starts a ChildCommand with exec (never through a shell), from a child that shares this
// process's memory until then (clone with CLONE_VFORK): no copy of the address space per start.
// Every child leads a process group of its own (its group id is its pid), so that it can be
// stopped together with the programs it starts: kill_group() signals the whole group. Programs
// that leave the group (a grandchild calling setsid) are reached with kill_process_tree() of
// process_tree.h, which walks /proc by parent pid.
//
// A child dies with this process (SIGKILL from the kernel, PR_SET_PDEATHSIG, or the command's own
// death signal), also when this process is killed and runs no exit path. The kernel ties this to the thread that started the
// child: a child must be started by a thread that waits for it or lives as long as the process.
// Programs the child starts in turn are not covered; the child ledger (live_children.h) lets the
// next start end them.
//
// Descriptors of this process never leak into children: only the three standard streams are
// passed; everything else is closed at exec. Signal mask and SIGPIPE are reset to the defaults.
//
// The Child owns the parent's ends of its piped streams. Take them with take_stdin() and friends
// and read them on threads of their own (see stream_readers.h); a child whose pipe is not drained
// stalls once the pipe is full. Pipelines connect one child's output to another child's input by
// taking the first child's stdout and handing it (or a pump's pipe) to the second with
// Stdio::from_fd.
//
// wait(), wait_for() and try_wait() may be called from any thread; kill_group() may be called from
// another thread while one waits (the stop path does that). A Child destroyed while its process
// still runs kills the group and reaps the process, so no child outlives its owner by accident.
#pragma once

#include "platform/process/child_command.h"
#include "platform/process/exit_status.h"
#include "platform/process/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::process {

class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  pid_t process_group() const { return pid_; }
  // Start time of the process in clock ticks since boot (field 22 of /proc/PID/stat); with the
  // pid it names this process even after the pid is reused.
  std::uint64_t start_time() const { return start_time_; }

  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Blocks until the process ends and reaps it. Repeated calls answer the same status.
  ExitStatus wait();
  // The status when the process has ended (reaping it), nothing while it runs.
  std::optional<ExitStatus> try_wait();
  // Waits at most `timeout`; nothing when the process still runs then.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);

  // Sends `sig` to the whole process group (SIGKILL by default). Never throws; a group that is
  // already gone is no error.
  void kill_group(int sig = SIGKILL) noexcept;
  // Sends `sig` to the leader only, while it has not been reaped.
  void signal(int sig) noexcept;

  // Warnings of the start (a priority that could not be raised); also logged.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  friend Child spawn(const ChildCommand& command);
  Child() = default;

  pid_t pid_ = -1;
  std::uint64_t start_time_ = 0;
  UniqueFd pidfd_;
  UniqueFd stdin_, stdout_, stderr_;
  std::vector<std::string> warnings_;

  std::mutex mutex_;
  bool reaped_ = false;
  ExitStatus status_;
};

// Starts the command. Streams not set in the command are inherited. Throws ProcessError with the
// operating system's text when the program cannot be found or started, or the working folder
// cannot be entered ("No such file or directory").
Child spawn(const ChildCommand& command);

}  // namespace tavro::process
