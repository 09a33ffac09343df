/*
 * Turns the parsed arguments into an exit status, or into nothing when the caller should carry on
 * starting up.
 */
#include "app/cli.h"

#include "config/cli_parser.h"

#include <iostream>

namespace tavro::app {

std::optional<int> run_cli(const nlohmann::json& tree, const std::vector<std::string>& args) {
  auto parsed = config::parse_cli(tree, args);
  if (auto* stop = std::get_if<config::CliParseStop>(&parsed)) {
    (stop->exit_code == 0 ? std::cout : std::cerr) << stop->text;
    return stop->exit_code;
  }
  const auto& m = std::get<config::CliMatches>(parsed);
  if (!m.group) return std::nullopt;
  // Group `deps` with command `list` is reported as `deps list`, and without a command as `deps`.
  std::cerr << "tavro: `" << *m.group << (m.command ? " " + *m.command : "") << "` is not available in this build\n";
  return 1;
}

}  // namespace tavro::app
