// plugins list: the installed processing plug-ins, in the plugins folder's order.
#include "app/cli/group_commands.h"
#include "core/plugins/plugin_service.h"
#include "types/command_results.h"

#include <iostream>

namespace tavro::cli {

void cli_plugins_command(CliSession&, const CliCommandLine& group) {
  const auto [name, leaf] = cli_leaf("plugins", group);
  if (name != "list") throw unsupported_subcommand("plugins", name);
  // Broken manifests are reported on standard error and left out, so standard output stays one
  // document.
  plugins::PluginEnvironment env = plugins::PluginEnvironment::from_system();
  env.error_line = [](const std::string& line) { std::cerr << line << '\n' << std::flush; };
  const auto installed = plugins::list_installed_plugins(env);
  if (cli_flag(*leaf, "json")) return print_cli_json(types::encode_plugin_list_result(installed));
  for (const auto& p : installed) print_cli_line(p.manifest.id + "@" + p.manifest.version + " [" + p.manifest.kind + "]");
}

}  // namespace tavro::cli
