// Parses the process's arguments against the command-line tree. The answer has one level per
// command: the level's argument table (every option the tree declares there, given or not) and
// the chosen subcommand with its own level. A help or version request is no error: it answers a
// top level without subcommand whose table holds a "help" (or "version") entry with the text.
#pragma once

#include "base/json/json_types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavro::config {

struct CliArgEntry {
  // null (an option not given), a boolean (a switch), a text (an option with one value) or an
  // array of texts (a repeatable option, values in the order given).
  nlohmann::json value;
  std::uint8_t occurrences = 0;  // how often it was given, capped at 255
};

struct CliCommandLine {
  std::map<std::string, CliArgEntry> args;
  // The chosen subcommand and its own level; both set or both empty.
  std::optional<std::string> subcommand;
  std::shared_ptr<const CliCommandLine> subcommand_line;
};

struct CliParseError {
  std::string text;  // one line, no line break
};

// `version` is the text a version request answers ("tavro 0.7.97").
std::variant<CliCommandLine, CliParseError> parse_cli(const nlohmann::json& tree, const std::vector<std::string>& args,
                                                      const std::string& version = "");

}  // namespace tavro::config
