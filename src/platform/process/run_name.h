// A run of the application named on disk: "<pid>-<start time>", which tells a living run from a
// later process that took the same pid. The run ledgers (children, files, partial outputs) are
// named so.
#pragma once

#include <string>

namespace tavro::process {

// This process's run name.
std::string own_run_name();

// Whether `name` ("<pid>-<start time>", nothing after it) names a process that still runs.
bool run_name_alive(const std::string& name);

}  // namespace tavro::process
