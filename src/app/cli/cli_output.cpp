/*
 * Helpers between the parsed command line and the group handlers: they read a leaf's options, find
 * the leaf itself, and write results to standard output. A missing option reads as false or empty,
 * while a missing subcommand throws.
 */
#include "app/cli/cli_output.h"

#include <iostream>

namespace tavro::cli {

bool cli_flag(const CliCommandLine& line, const std::string& name) {
  auto it = line.args.find(name);
  if (it == line.args.end()) return false;
  if (it->second.occurrences > 0) return true;
  return it->second.value.is_boolean() && it->second.value.get<bool>();
}

std::vector<std::string> cli_option_values(const CliCommandLine& line, const std::string& name) {
  auto it = line.args.find(name);
  if (it == line.args.end()) return {};
  const auto& value = it->second.value;
  // The parser may hold a single text or an array; both come back as a list, and array elements
  // that are not strings are skipped.
  if (value.is_string()) return {value.get<std::string>()};
  std::vector<std::string> out;
  if (value.is_array())
    for (const auto& element : value)
      if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

void print_cli_json(const OrderedJson& payload) {
  std::string text;
  try {
    // The whole text is built before anything is written, so a failure leaves no partial document
    // on standard output.
    text = payload.dump(2);
  } catch (const std::exception& e) {
    throw CliError(std::string("Failed to serialize CLI output as JSON: ") + e.what());
  }
  std::cout << text << '\n';
}

void print_cli_line(const std::string& line) { std::cout << line << '\n'; }

std::pair<std::string, const CliCommandLine*> cli_leaf(const std::string& group, const CliCommandLine& line) {
  if (!line.subcommand || !line.subcommand_line) throw CliError("Missing subcommand for '" + group + "'");
  // The pointer refers to a level owned by `line`, so the parsed command line must outlive its
  // use.
  return {*line.subcommand, line.subcommand_line.get()};
}

CliError unsupported_subcommand(const std::string& group, const std::string& leaf) {
  return CliError("Unsupported " + group + " subcommand: " + leaf);
}

}  // namespace tavro::cli
