// Reading the page's typed command table (renderer/bridge/commandTable.ts) from the tests.
#pragma once

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace tavro::page_table {

inline std::string source() {
  std::ifstream in(TAVRO_PAGE_COMMAND_TABLE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each member of `export interface <name> {` ... `}` (two spaces in, name then ':') with its whole
// entry's text: an entry may run over several lines, until the next member two spaces in.
inline std::map<std::string, std::string> interface_entries(const std::string& source, const std::string& name) {
  const std::string opening = "export interface " + name + " {\n";
  const auto begin = source.find(opening);
  if (begin == std::string::npos) return {};
  const auto end = source.find("\n}\n", begin);
  std::istringstream lines(source.substr(begin + opening.size(), end - begin - opening.size()));
  const std::regex member(R"(^  '?([a-z0-9_:|]+)'?\??: (.*))");
  std::map<std::string, std::string> entries;
  std::string current;
  std::smatch found;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, found, member)) {
      current = found[1];
      entries[current] = found[2];
    } else if (!current.empty() && line.rfind("   ", 0) == 0) {
      entries[current] += line;
    }
  }
  return entries;
}

}  // namespace tavro::page_table
