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
#include <vector>

namespace tavro::process {

// Recorded by spawn() and by the reaping of a Child.
void note_child_started(const ProcessIdentity& child);
void note_child_reaped(pid_t pid);

// The children started by spawn() that have not been reaped, in start order.
std::vector<ProcessIdentity> live_children();

// Keeps this run's child ledger in `folder` from now on (written at once with the live children).
void keep_child_ledger(const std::filesystem::path& folder);
// Stops keeping the ledger and removes it: for the exit path, once the children are ended.
void drop_child_ledger() noexcept;

// Ends the children listed by ledgers in `folder` whose run is gone (and their process groups),
// and removes those ledgers. Answers how many processes were signalled.
std::size_t end_children_of_gone_runs(const std::filesystem::path& folder) noexcept;

// The name of this run's child ledger, "<pid>-<start time>.children".
std::string child_ledger_name();

}  // namespace tavro::process
