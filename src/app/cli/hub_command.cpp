// hub: its leaf is declared and parsed, but the hub's dependency check is not part of this build
// yet, so the leaf fails with a plain text.
#include "app/cli/group_commands.h"

namespace tavro::app::cli {

void cli_hub_command(CliSession&, const CliCommandLine& group) {
  const auto [name, leaf] = cli_leaf("hub", group);
  if (name == "check-dependencies") throw CliError("hub check-dependencies is not available in this build");
  throw unsupported_subcommand("hub", name);
}

}  // namespace tavro::app::cli
