// Parses the process's arguments against the command-line tree.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavro::config {

struct CliMatches {
  std::optional<std::string> group;    // none: start the window application
  std::optional<std::string> command;  // none when only a group was given
  std::map<std::string, std::vector<std::string>> values;  // options that take values, in the order given
  std::map<std::string, bool> switches;                    // switches that were present

  bool has_switch(const std::string& name) const { return switches.count(name) > 0; }
};

// What the parser answers instead of matches: a help or error text, and the exit status.
struct CliParseStop {
  std::string text;
  int exit_code;  // 0 for help, 1 for an error
};

std::variant<CliMatches, CliParseStop> parse_cli(const nlohmann::json& tree, const std::vector<std::string>& args);

}  // namespace tavro::config
