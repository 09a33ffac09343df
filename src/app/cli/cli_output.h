// What every command-line group shares: reading a leaf's options, printing result lines and JSON
// documents on standard output, and the errors for a missing or unknown subcommand.
#pragma once

#include "config/cli_parser.h"

#include "base/json/json_types.h"
#include "base/named_error.h"

#include <string>
#include <utility>
#include <vector>

namespace tavro::cli {

using config::CliCommandLine;
using OrderedJson = nlohmann::ordered_json;

// A command's failure; what() is the text printed after "tavro-cli error: ".
using CliError = base::NamedError<struct CliErrorTag>;

// Whether the switch `name` is set: given at least once, else its boolean value.
bool cli_flag(const CliCommandLine& line, const std::string& name);
// The texts given to the repeatable option `name`, in order; empty when it was not given.
std::vector<std::string> cli_option_values(const CliCommandLine& line, const std::string& name);

// Writes `payload` as pretty JSON (two-space indentation) and a line break on standard output.
// Throws CliError("Failed to serialize CLI output as JSON: ...") and writes nothing when it cannot
// be serialised (a text that is not UTF-8).
void print_cli_json(const OrderedJson& payload);
// One result line on standard output.
void print_cli_line(const std::string& line);

// The leaf under `group`: its name and its own level. Throws CliError("Missing subcommand for
// '<group>'") when there is none.
std::pair<std::string, const CliCommandLine*> cli_leaf(const std::string& group, const CliCommandLine& line);
// "Unsupported <group> subcommand: <leaf>".
CliError unsupported_subcommand(const std::string& group, const std::string& leaf);

}  // namespace tavro::cli
