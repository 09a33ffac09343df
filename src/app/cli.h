// The headless command line: parses the arguments before any window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro::app {

// Nothing when no subcommand was given (start the window); otherwise the exit status after the
// command line has printed its output.
std::optional<int> run_cli(const nlohmann::json& tree, const std::vector<std::string>& args);

}  // namespace tavro::app
