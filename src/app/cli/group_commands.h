// The handlers of the five command-line groups. Each takes the group's own level of the parsed
// command line, does the chosen leaf's work, prints its result on standard output, and throws
// (CliError or the failing service's error) with the text to report.
#pragma once

#include "app/cli/cli_output.h"
#include "app/cli/cli_session.h"

namespace tavro::cli {

void cli_deps_command(CliSession& session, const CliCommandLine& group);
void cli_hub_command(CliSession& session, const CliCommandLine& group);
void cli_plugins_command(CliSession& session, const CliCommandLine& group);
void cli_runtime_command(CliSession& session, const CliCommandLine& group);
void cli_system_info(const CliCommandLine& group);

}  // namespace tavro::cli
