// The runtime, hub and plug-in groups: their leaves are declared and parsed, but the services
// behind them are not part of this build yet, so each leaf fails with a plain text.
#include "app/cli/group_commands.h"

namespace tavro::app::cli {

namespace {

void not_available(const std::string& group, const CliCommandLine& line, std::initializer_list<const char*> leaves) {
  const auto [name, leaf] = cli_leaf(group, line);
  for (const char* known : leaves)
    if (name == known) throw CliError(group + " " + name + " is not available in this build");
  throw unsupported_subcommand(group, name);
}

}  // namespace

void cli_runtime_command(CliSession&, const CliCommandLine& group) { not_available("runtime", group, {"check", "install"}); }
void cli_hub_command(CliSession&, const CliCommandLine& group) { not_available("hub", group, {"check-dependencies"}); }
void cli_plugins_command(CliSession&, const CliCommandLine& group) { not_available("plugins", group, {"list"}); }

}  // namespace tavro::app::cli
