// system info: the machine facts of the system-information query.
#include "app/cli/group_commands.h"
#include "core/system/system_queries.h"

namespace tavro::cli {

void cli_system_info(const CliCommandLine& group) {
  const auto [name, leaf] = cli_leaf("system", group);
  // An unknown leaf throws before the machine is queried; run_cli turns that into an error line
  // and exit status 1.
  if (name != "info") throw unsupported_subcommand("system", name);
  const system::SystemInfo info = system::get_system_info();
  // The JSON object replaces the labelled lines below, which print both numbers as plain digits.
  if (cli_flag(*leaf, "json")) return print_cli_json(system::write_system_info(info));
  print_cli_line("platform: " + info.platform);
  print_cli_line("cpu_count: " + std::to_string(info.cpu_count));
  print_cli_line("total_memory: " + std::to_string(info.total_memory));
}

}  // namespace tavro::cli
