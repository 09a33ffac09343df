// The processes of the system as /proc shows them, and signals that reach exactly the process
// that was listed.
//
// A pid alone can be reused once its process is gone. Every listed process therefore carries its
// start time (clock ticks since boot, field 22 of /proc/PID/stat); signal_process() opens a pidfd,
// checks that the start time still matches and signals through the pidfd, so a reused pid is never
// hit. The kill paths use kill_process_tree() to end a child together with every descendant, also
// those that left the child's process group.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::process {

struct ProcessInfo {
  pid_t pid = 0;
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  std::string name;  // the comm name (at most 15 bytes, as the kernel keeps it)
  char state = '?';  // R, S, D, Z, T, ...
  std::uint64_t start_time = 0;
  std::uint64_t cpu_ticks = 0;  // user and system time of all its threads, in clock ticks
};

struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start_time = 0;
};

// Reads /proc/PID/stat; nothing when the process is gone or the file cannot be read.
std::optional<ProcessInfo> read_process_info(pid_t pid);
// Parses the text of a stat file (the name may hold blanks and parentheses).
std::optional<ProcessInfo> parse_stat_line(const std::string& text);

// Every process that can be read, in /proc order.
std::vector<ProcessInfo> process_snapshot();

// The descendants of `root` within `snapshot` (children before grandchildren); `root` itself is
// not included. A process whose parent chain is longer than `max_depth` is not followed further.
std::vector<ProcessInfo> descendants_of(const std::vector<ProcessInfo>& snapshot, pid_t root, int max_depth = 128);

// Whether `ancestor` is on the parent chain of `pid` within `snapshot` (at most `max_steps` steps).
bool descends_from(const std::vector<ProcessInfo>& snapshot, pid_t pid, pid_t ancestor, int max_steps = 128);

enum class SignalOutcome {
  Sent,
  Gone,    // the process ended, or its pid now names another process
  Failed,  // the system refused (see the error text)
};

struct SignalResult {
  SignalOutcome outcome = SignalOutcome::Gone;
  std::string error;  // the operating system's text for Failed
};

// Sends `sig` to the process named by `who`, only when its start time still matches.
SignalResult signal_process(const ProcessIdentity& who, int sig);

struct TreeKillReport {
  std::vector<ProcessInfo> signalled;
  // "NAME (PID: N): error" for every process that could not be signalled.
  std::vector<std::string> failures;
};

// Signals `root` and all its descendants (SIGKILL by default). The tree is stopped first
// (SIGSTOP), listed again to catch processes started meanwhile, and then signalled, so that no
// descendant escapes by being started during the walk.
TreeKillReport kill_process_tree(const ProcessIdentity& root, int sig = 9);

}  // namespace tavro::process
