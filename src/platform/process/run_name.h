// A run of the application named on disk: "<pid>-<start time>", which tells a living run from a
// later process that took the same pid. The run ledgers (children, files, partial outputs) are
// named so.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tavro::process {

// This process's run name.
std::string own_run_name();

// The name of the environment entry below.
inline constexpr std::string_view kRunMark = "TAVRO_PARENT_RUN";

// The environment entry every child this run starts carries, "TAVRO_PARENT_RUN=<run name>", and
// hands on to what it starts: after the run is gone, it shows which processes the run started.
std::string run_mark_entry();

// Whether the process `pid` was started with the mark of the run `name` in its environment.
// A process whose environment cannot be read (gone, another user's) does not carry it.
bool carries_run_mark(pid_t pid, const std::string& name);

}  // namespace tavro::process
