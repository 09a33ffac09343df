// hub check-dependencies: which of the required plug-ins and model files are not on this machine,
// by the same check as the page's check_hub_dependencies.
#include "app/cli/group_commands.h"
#include "commands/hub/register_hub_commands.h"
#include "types/command_results.h"

namespace tavro::cli {

namespace {

// Joins with ", " and puts no separator before the first item, so a single item prints as it is.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

}  // namespace

// The session is left unused: this check takes no cancel token and does not make the run
// cancellable.
void cli_hub_command(CliSession&, const CliCommandLine& group) {
  const auto [name, leaf] = cli_leaf("hub", group);
  if (name != "check-dependencies") throw unsupported_subcommand("hub", name);
  const std::vector<std::string> plugin_ids = cli_option_values(*leaf, "plugin");
  const std::vector<std::string> model_names = cli_option_values(*leaf, "model");
  // The plug-in environment and model folders are read afresh for this call, and both option lists
  // go to the check as given, empty ones included.
  const types::HubDependencyCheckResult result = hub::check_hub_dependencies(
      plugins::PluginEnvironment::from_system(), hub::current_hub_model_folders(), plugin_ids, model_names);
  // JSON output returns here, so it is never mixed with the text lines below.
  if (cli_flag(*leaf, "json")) return print_cli_json(types::write_hub_dependency_check_result(result));
  if (result.missing_plugins.empty() && result.missing_models.empty())
    return print_cli_line("all required hub dependencies are installed");
  // Missing items are a result, not an error: they are printed, one line per kind, and the
  // function returns normally.
  if (!result.missing_plugins.empty()) print_cli_line("missing plugins: " + joined(result.missing_plugins));
  if (!result.missing_models.empty()) print_cli_line("missing models: " + joined(result.missing_models));
}

}  // namespace tavro::cli
