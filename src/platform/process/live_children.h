// Every child this process started and has not reaped yet, whoever started it: the exit path and
// the stop request end them all, whatever program they run.
//
// The run's child ledger keeps them on disk too: "<folder>/<pid>-<start time>.children" names this
// run, and holds one "<pid> <start time>" line per live child, rewritten as children start and are
// reaped. A run that was killed leaves its ledger behind; the next start ends the children it
// still lists, with the processes of their process groups (what they started), and only those: a
// process counts only while its start time matches the ledger's.
#pragma once

#include "platform/process/process_tree.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavro::process {

// The live children and this run's child ledger. The application context owns one and makes it
// current for as long as it lives (Current below): spawn() and the reaping of a Child report to
// the current registry. Without one (the command line, a test without an application) children are
// not listed.
class LiveChildRegistry {
 public:
  LiveChildRegistry() = default;
  LiveChildRegistry(const LiveChildRegistry&) = delete;
  LiveChildRegistry& operator=(const LiveChildRegistry&) = delete;

  // The children started by spawn() while this registry was current that have not been reaped, in
  // start order.
  std::vector<ProcessIdentity> live() const;

  // Keeps this run's child ledger in `folder` from now on (written at once with the live children).
  void keep_ledger(const std::filesystem::path& folder);
  // Stops keeping the ledger and removes it: for the exit path, once the children are ended.
  void drop_ledger() noexcept;

  void note_started(const ProcessIdentity& child);
  void note_reaped(pid_t pid);

  // Makes `registry` the current one from construction to destruction. Children start and are
  // reaped on every thread and in every layer (media probes, the runtime's Python, jobs, the
  // studio, the exit path), none of which holds the application context, and a process's children
  // are the process's whoever forked them: spawn() and the reaping reach the owner's registry
  // through this one installation. Installations may end in any order; the latest one still in
  // place is current.
  class Current {
   public:
    explicit Current(LiveChildRegistry& registry);
    ~Current();
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

   private:
    friend void note_child_started(const ProcessIdentity& child);
    friend void note_child_reaped(pid_t pid);
    LiveChildRegistry& registry_;
    Current* below_ = nullptr;  // the installation before this one, still in place
    Current* above_ = nullptr;  // the next one, still in place
  };

 private:
  void write_ledger() const;  // with mutex_ held

  mutable std::mutex mutex_;
  std::vector<ProcessIdentity> children_;
  std::optional<std::filesystem::path> ledger_;  // this run's ledger file, while one is kept
};

// Recorded by spawn() and by the reaping of a Child, in the current registry (if any).
void note_child_started(const ProcessIdentity& child);
void note_child_reaped(pid_t pid);

// Ends the children listed by ledgers in `folder` whose run is gone (and their process groups),
// and removes those ledgers: as many a call as gone_run_ledgers_in takes, the rest at later starts.
// Answers how many processes were signalled.
std::size_t end_children_of_gone_runs(const std::filesystem::path& folder) noexcept;

// The name of this run's child ledger, "<pid>-<start time>.children".
std::string child_ledger_name();

}  // namespace tavro::process
