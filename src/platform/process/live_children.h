// Every child this process started and has not reaped yet, whoever started it: the exit path and
// the stop request end them all, whatever program they run.
#pragma once

#include "platform/process/process_tree.h"

#include <vector>

namespace tavro::process {

// Recorded by spawn() and by the reaping of a Child.
void note_child_started(const ProcessIdentity& child);
void note_child_reaped(pid_t pid);

// The children started by spawn() that have not been reaped, in start order.
std::vector<ProcessIdentity> live_children();

}  // namespace tavro::process
