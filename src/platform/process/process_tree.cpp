/*
 * Turns the text of /proc into ProcessInfo records, follows the parent links between them and
 * signals the processes found. The two tree walks work on a snapshot alone, so their answer can be
 * outdated by the time it is used. That is why signal_process() reads the start time afresh before
 * it sends. kill_process_tree() joins the parts: snapshot, descendants, stop, then the requested
 * signal.
 */
#include "platform/process/process_tree.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/process/unique_fd.h"

namespace tavro::process {

std::optional<ProcessInfo> parse_stat_line(const std::string& text) {
  // "PID (NAME) STATE PPID PGRP SESSION ..." where NAME may contain anything, ")" included.
  auto open = text.find('(');
  // Searching from the right finds the bracket that ends the name: "7 (a) b) S 1" gives the name
  // "a) b", since no later field holds a bracket.
  auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessInfo info;
  info.pid = static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
  info.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 1));
  std::vector<std::string> fields;  // fields[0] is field 3 (state)
  std::string f;
  while (rest >> f) fields.push_back(f);
  // An index here is the field number minus 3, so the start time, field 22, is fields[19] and
  // needs at least 20 entries.
  if (fields.size() < 20) return std::nullopt;
  info.state = fields[0].empty() ? '?' : fields[0][0];
  info.ppid = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
  info.pgid = static_cast<pid_t>(std::strtol(fields[2].c_str(), nullptr, 10));
  info.sid = static_cast<pid_t>(std::strtol(fields[3].c_str(), nullptr, 10));
  info.start_time = std::strtoull(fields[19].c_str(), nullptr, 10);  // field 22
  info.cpu_ticks = std::strtoull(fields[11].c_str(), nullptr, 10) + std::strtoull(fields[12].c_str(), nullptr, 10);  // 14, 15
  return info;
}

std::optional<ProcessInfo> read_process_info(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return parse_stat_line(line);
}

std::vector<ProcessInfo> process_snapshot() {
  std::vector<ProcessInfo> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Keeps only names that are a number to their last character: "self" yields 0, and a name such
    // as "12x" leaves `end` on the "x".
    if (pid <= 0 || *end != '\0') continue;
    // A process that ended since readdir() named it gives nothing here and is left out, so the
    // list is no single instant's picture.
    if (auto info = read_process_info(static_cast<pid_t>(pid))) out.push_back(std::move(*info));
  }
  ::closedir(dir);
  return out;
}

std::vector<ProcessInfo> descendants_of(const std::vector<ProcessInfo>& snapshot, pid_t root, int max_depth) {
  // The pointers refer into `snapshot`, which must stay unchanged during the walk; results are
  // copied out. An entry that is its own parent is dropped.
  std::multimap<pid_t, const ProcessInfo*> children;
  for (const auto& p : snapshot)
    if (p.pid != p.ppid) children.emplace(p.ppid, &p);
  std::vector<ProcessInfo> out;
  std::set<pid_t> seen{root};
  std::vector<pid_t> level{root};
  // Each pass handles one generation, so a `max_depth` of 1 gives the direct children only.
  for (int depth = 0; depth < max_depth && !level.empty(); ++depth) {
    std::vector<pid_t> next;
    for (pid_t parent : level) {
      auto [first, last] = children.equal_range(parent);
      for (auto it = first; it != last; ++it) {
        // `seen` starts with the root, so inconsistent parent links that form a loop neither
        // repeat a process nor list the root.
        if (!seen.insert(it->second->pid).second) continue;
        out.push_back(*it->second);
        next.push_back(it->second->pid);
      }
    }
    level = std::move(next);
  }
  return out;
}

// Climbs from `pid` one parent at a time. The first comparison is with the parent, so a process
// does not count as its own ancestor; a missing entry or a parent of 0 ends the climb with false.
bool descends_from(const std::vector<ProcessInfo>& snapshot, pid_t pid, pid_t ancestor, int max_steps) {
  std::map<pid_t, pid_t> parent;
  for (const auto& p : snapshot) parent[p.pid] = p.ppid;
  pid_t current = pid;
  for (int step = 0; step < max_steps; ++step) {
    auto it = parent.find(current);
    if (it == parent.end() || it->second <= 0 || it->second == current) return false;
    if (it->second == ancestor) return true;
    current = it->second;
  }
  return false;
}

SignalResult signal_process(const ProcessIdentity& who, int sig) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  // Opening comes before the start-time check: once the descriptor is held, a pid reused later
  // cannot redirect the signal.
  UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, who.pid, 0)));
  if (!fd) {
    if (errno == ESRCH) return {SignalOutcome::Gone, {}};
    // ENOSYS means the running kernel lacks the call although the headers know it; only then does
    // control go on to kill() below.
    if (errno != ENOSYS) return {SignalOutcome::Failed, std::system_category().message(errno)};
  } else {
    // The pidfd pins the process: if the start time matches now, the signal reaches this process.
    auto info = read_process_info(who.pid);
    if (!info || info->start_time != who.start_time) return {SignalOutcome::Gone, {}};
    if (::syscall(SYS_pidfd_send_signal, fd.get(), sig, nullptr, 0) == 0) return {SignalOutcome::Sent, {}};
    if (errno == ESRCH) return {SignalOutcome::Gone, {}};
    return {SignalOutcome::Failed, std::system_category().message(errno)};
  }
#endif
  auto info = read_process_info(who.pid);
  if (!info || info->start_time != who.start_time) return {SignalOutcome::Gone, {}};
  if (::kill(who.pid, sig) == 0) return {SignalOutcome::Sent, {}};
  if (errno == ESRCH) return {SignalOutcome::Gone, {}};
  return {SignalOutcome::Failed, std::system_category().message(errno)};
}

TreeKillReport kill_process_tree(const ProcessIdentity& root, int sig) {
  TreeKillReport report;
  auto root_info = read_process_info(root.pid);
  // A root that is gone or replaced gives an empty report, with neither signals nor failures.
  if (!root_info || root_info->start_time != root.start_time) return report;

  // Stop the tree so that nobody starts new processes, then list it again and signal everyone.
  std::map<pid_t, ProcessInfo> members{{root.pid, *root_info}};
  // The second round finds a child forked after the first snapshot but before its parent was
  // stopped. Processes found earlier stay in `members`, even if their parent link has changed
  // meanwhile.
  for (int round = 0; round < 2; ++round) {
    auto snapshot = process_snapshot();
    for (const auto& p : descendants_of(snapshot, root.pid)) members.emplace(p.pid, p);
    for (const auto& [pid, p] : members) signal_process({p.pid, p.start_time}, SIGSTOP);
  }
  for (const auto& [pid, p] : members) {
    // A process that is gone by now appears in neither list of the report, since there was nothing
    // left to signal.
    SignalResult r = signal_process({p.pid, p.start_time}, sig);
    if (r.outcome == SignalOutcome::Sent) report.signalled.push_back(p);
    if (r.outcome == SignalOutcome::Failed)
      report.failures.push_back(p.name + " (PID: " + std::to_string(p.pid) + "): " + r.error);
    // A stopped process that is not killed must not stay stopped.
    if (sig != SIGKILL && r.outcome == SignalOutcome::Sent) signal_process({p.pid, p.start_time}, SIGCONT);
  }
  return report;
}

}  // namespace tavro::process
