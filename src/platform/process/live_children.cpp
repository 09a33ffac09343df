#include "platform/process/live_children.h"

#include "base/runtime/log_facility.h"
#include "platform/process/path_ledger.h"
#include "platform/process/run_name.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace tavro::process {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLedgerSuffix = ".children";

struct LiveChildRegistry {
  std::mutex mutex;
  std::vector<ProcessIdentity> children;
  std::optional<fs::path> ledger;  // this run's ledger file, while one is kept
};

LiveChildRegistry& live_child_registry() {
  static auto* r = new LiveChildRegistry();
  return *r;
}

// Rewrites the ledger through the one atomic write, unsynced: the children it lists cannot outlive
// a power loss, and a start and reap of every child would otherwise wait on the disk twice. Holds
// the registry's lock. A ledger that cannot be written is logged: the child runs on, only a crash
// would leave it to the next start's search of the process table.
void write_ledger(const LiveChildRegistry& r) {
  if (!r.ledger) return;
  std::vector<std::string> lines;
  lines.reserve(r.children.size());
  for (const auto& c : r.children) lines.push_back(std::to_string(c.pid) + ' ' + std::to_string(c.start_time));
  try {
    write_ledger_lines(*r.ledger, lines, {.durable = false});
  } catch (const platform::FileStepError& e) {
    runtime::log_target("app_lib::platform::process")->warn("cannot write the child ledger " + r.ledger->string() + ": " + e.cause());
  }
}

// Ends a child of the gone run `run` and what is left of its process group. A ledger is not
// trusted: a process is ended only when it carries the run's mark in its environment (every child
// the run started does, and hands it on) and, for the child itself, its start time matches, for a
// member of its group, it started after the child (the group id stays reserved while any member
// lives, so it cannot name a newer group then). What the child started while it lived goes with it
// (its descendants now). A process that cannot be shown to be the run's is left alone.
std::size_t end_child(const std::string& run, const ProcessIdentity& child, const std::vector<ProcessInfo>& snapshot) {
  std::size_t signalled = 0;
  auto now = read_process_info(child.pid);
  if (now && now->start_time != child.start_time) return 0;
  if (now && now->state != 'Z' && carries_run_mark(child.pid, run))
    signalled += kill_process_tree(child, SIGKILL).signalled.size();
  for (const auto& p : snapshot) {
    if (p.pgid != child.pid || p.pid == child.pid || p.start_time < child.start_time || p.state == 'Z') continue;
    if (!carries_run_mark(p.pid, run)) continue;
    if (signal_process({p.pid, p.start_time}, SIGKILL).outcome == SignalOutcome::Sent) ++signalled;
  }
  return signalled;
}

}  // namespace

void note_child_started(const ProcessIdentity& child) {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  r.children.push_back(child);
  write_ledger(r);
}

void note_child_reaped(pid_t pid) {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  const auto before = r.children.size();
  std::erase_if(r.children, [pid](const ProcessIdentity& c) { return c.pid == pid; });
  if (r.children.size() != before) write_ledger(r);
}

std::vector<ProcessIdentity> live_children() {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  return r.children;
}

std::string child_ledger_name() {
  return own_run_name() + std::string(kLedgerSuffix);
}

void keep_child_ledger(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  r.ledger = folder / child_ledger_name();
  write_ledger(r);
}

void drop_child_ledger() noexcept {
  auto& r = live_child_registry();
  std::lock_guard lock(r.mutex);
  if (!r.ledger) return;
  std::error_code ec;
  fs::remove(*r.ledger, ec);
  fs::remove(r.ledger->parent_path(), ec);  // only when no other ledger is there
  r.ledger.reset();
}

std::size_t end_children_of_gone_runs(const fs::path& folder) noexcept {
  std::size_t signalled = 0;
  try {
    std::error_code ec;
    for (const auto& ledger : run_ledgers_in(folder, kLedgerSuffix)) {
      if (!ledger.gone) continue;
      std::vector<ProcessIdentity> children;
      for (const auto& line : ledger.unfinished ? std::vector<std::string>{} : read_ledger_lines(ledger.file)) {
        std::istringstream fields(line);
        ProcessIdentity c;
        if (fields >> c.pid >> c.start_time && c.pid > 0) children.push_back(c);
      }
      if (!children.empty()) {
        const auto snapshot = process_snapshot();
        for (const auto& c : children) signalled += end_child(ledger.run, c, snapshot);
      }
      fs::remove(ledger.file, ec);
    }
  } catch (...) {
  }
  return signalled;
}

}  // namespace tavro::process
