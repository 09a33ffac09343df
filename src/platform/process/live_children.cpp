#include "platform/process/live_children.h"

#include "base/runtime/log_facility.h"
#include "platform/atomic_file.h"
#include "platform/process/run_name.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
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
  std::string text;
  for (const auto& c : r.children) text += std::to_string(c.pid) + ' ' + std::to_string(c.start_time) + '\n';
  try {
    platform::write_file_atomically(*r.ledger, text, {.durable = false});
  } catch (const platform::FileStepError& e) {
    runtime::log_target("app_lib::platform::process")->warn("cannot write the child ledger " + r.ledger->string() + ": " + e.cause());
  }
}

bool running(const ProcessIdentity& who) {
  auto info = read_process_info(who.pid);
  return info && info->start_time == who.start_time && info->state != 'Z';
}

// "<pid>-<start time>" of a ledger's name (without its suffix).
std::optional<ProcessIdentity> owner_of(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  try {
    std::size_t used = 0;
    const std::string pid_text(name.substr(0, dash)), start_text(name.substr(dash + 1));
    const long pid = std::stol(pid_text, &used);
    if (used != pid_text.size() || pid <= 0) return std::nullopt;
    const unsigned long long start = std::stoull(start_text, &used);
    if (used != start_text.size()) return std::nullopt;
    return ProcessIdentity{static_cast<pid_t>(pid), start};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Ends a child of a gone run and what is left of its process group. Members of the group started
// after the child (the group id stays reserved while any member lives, so it cannot name a newer
// group then); nothing is done when the child's pid now names another process.
std::size_t end_child(const ProcessIdentity& child, const std::vector<ProcessInfo>& snapshot) {
  std::size_t signalled = 0;
  auto now = read_process_info(child.pid);
  if (now && now->start_time != child.start_time) return 0;
  if (now) signalled += kill_process_tree(child, SIGKILL).signalled.size();
  for (const auto& p : snapshot) {
    if (p.pgid != child.pid || p.pid == child.pid || p.start_time < child.start_time || p.state == 'Z') continue;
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
    std::vector<fs::path> ledgers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const auto written = platform::target_name_of_temp(name);
      if (name.ends_with(kLedgerSuffix) || name.ends_with(std::string(kLedgerSuffix) + ".tmp") ||
          (written && written->ends_with(kLedgerSuffix)))
        ledgers.push_back(it->path());
    }
    const std::string own = child_ledger_name();
    for (const auto& ledger : ledgers) {
      std::string name = ledger.filename().string();
      // A ledger being written (or left half-written by a crash) under its temporary name.
      const auto written = platform::target_name_of_temp(name);
      const bool temp = written || name.ends_with(".tmp");
      if (written) name = *written;
      else if (temp) name.resize(name.size() - 4);
      if (name == own) continue;
      auto owner = owner_of(std::string_view(name).substr(0, name.size() - kLedgerSuffix.size()));
      if (owner && running(*owner)) continue;
      if (!temp) {
        std::vector<ProcessIdentity> children;
        std::ifstream in(ledger, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
          std::istringstream fields(line);
          ProcessIdentity c;
          if (fields >> c.pid >> c.start_time && c.pid > 0) children.push_back(c);
        }
        if (!children.empty()) {
          const auto snapshot = process_snapshot();
          for (const auto& c : children) signalled += end_child(c, snapshot);
        }
      }
      fs::remove(ledger, ec);
    }
  } catch (...) {
  }
  return signalled;
}

}  // namespace tavro::process
