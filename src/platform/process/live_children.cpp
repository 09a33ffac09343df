#include "platform/process/live_children.h"

#include "base/runtime/log_facility.h"
#include "platform/process/path_ledger.h"
#include "platform/process/run_name.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>

namespace tavro::process {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLedgerSuffix = ".children";

// The installations of registries still in place, the latest on top. Constant-initialised and
// never destroyed, as a child may be reaped on any thread, also while the process ends; the
// registries themselves belong to their owners.
constinit std::mutex installations_mutex;
constinit LiveChildRegistry::Current* top_installation = nullptr;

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

// Rewrites the ledger through the one atomic write, unsynced: the children it lists cannot outlive
// a power loss, and a start and reap of every child would otherwise wait on the disk twice. A
// ledger that cannot be written is logged: the child runs on, only a crash would leave it to the
// next start's search of the process table.
void LiveChildRegistry::write_ledger() const {
  if (!ledger_) return;
  std::vector<std::string> lines;
  lines.reserve(children_.size());
  for (const auto& c : children_) lines.push_back(std::to_string(c.pid) + ' ' + std::to_string(c.start_time));
  try {
    write_ledger_lines(*ledger_, lines, platform::kUnsyncedWrite);
  } catch (const platform::FileStepError& e) {
    runtime::log_target("app_lib::platform::process")->warn("cannot write the child ledger " + ledger_->string() + ": " + e.cause());
  }
}

void LiveChildRegistry::note_started(const ProcessIdentity& child) {
  std::lock_guard lock(mutex_);
  children_.push_back(child);
  write_ledger();
}

void LiveChildRegistry::note_reaped(pid_t pid) {
  std::lock_guard lock(mutex_);
  const auto before = children_.size();
  std::erase_if(children_, [pid](const ProcessIdentity& c) { return c.pid == pid; });
  if (children_.size() != before) write_ledger();
}

std::vector<ProcessIdentity> LiveChildRegistry::live() const {
  std::lock_guard lock(mutex_);
  return children_;
}

void LiveChildRegistry::keep_ledger(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::lock_guard lock(mutex_);
  ledger_ = folder / child_ledger_name();
  write_ledger();
}

void LiveChildRegistry::drop_ledger() noexcept {
  std::lock_guard lock(mutex_);
  if (!ledger_) return;
  std::error_code ec;
  fs::remove(*ledger_, ec);
  fs::remove(ledger_->parent_path(), ec);  // only when no other ledger is there
  ledger_.reset();
}

LiveChildRegistry::Current::Current(LiveChildRegistry& registry) : registry_(registry) {
  std::lock_guard lock(installations_mutex);
  below_ = top_installation;
  if (below_) below_->above_ = this;
  top_installation = this;
}

LiveChildRegistry::Current::~Current() {
  std::lock_guard lock(installations_mutex);
  if (below_) below_->above_ = above_;
  if (above_) above_->below_ = below_;
  else top_installation = below_;
}

void note_child_started(const ProcessIdentity& child) {
  std::lock_guard lock(installations_mutex);
  if (top_installation) top_installation->registry_.note_started(child);
}

// Every registry in place forgets the child: it may have started while another one was current.
void note_child_reaped(pid_t pid) {
  std::lock_guard lock(installations_mutex);
  for (auto* i = top_installation; i; i = i->below_) i->registry_.note_reaped(pid);
}

std::string child_ledger_name() { return own_run_name() + std::string(kLedgerSuffix); }

std::size_t end_children_of_gone_runs(const fs::path& folder) noexcept {
  std::size_t signalled = 0;
  try {
    std::error_code ec;
    std::optional<std::vector<ProcessInfo>> snapshot;
    for (const auto& ledger : gone_run_ledgers_in(folder, kLedgerSuffix).ledgers) {
      std::vector<ProcessIdentity> children;
      for (const auto& line : ledger.unfinished ? std::vector<std::string>{} : read_ledger_lines(ledger.file)) {
        std::istringstream fields(line);
        ProcessIdentity c;
        if (fields >> c.pid >> c.start_time && c.pid > 0) children.push_back(c);
      }
      if (!children.empty()) {
        if (!snapshot) snapshot = process_snapshot();  // one look at the processes serves every ledger
        for (const auto& c : children) signalled += end_child(ledger.run, c, *snapshot);
      }
      fs::remove(ledger.file, ec);
    }
  } catch (...) {
  }
  return signalled;
}

}  // namespace tavro::process
