#include "config/cli_parser.h"

#include <sstream>

namespace tavro::config {

namespace {

using Json = nlohmann::json;

std::string help_for(const Json& node, const std::string& path) {
  std::ostringstream out;
  out << node.value("description", "") << "\n\nUsage: " << path;
  if (node.contains("subcommands")) {
    out << " <COMMAND>\n\nCommands:\n";
    for (auto& [name, sub] : node["subcommands"].items()) out << "  " << name << "  " << sub.value("description", "") << "\n";
  } else {
    out << " [OPTIONS]\n";
    if (node.contains("args")) {
      out << "\nOptions:\n";
      for (const auto& a : node["args"]) {
        out << "  ";
        if (a.contains("short")) out << "-" << a["short"].get<std::string>() << ", ";
        out << "--" << a["name"].get<std::string>();
        if (a.value("takesValue", false)) out << " <" << a["name"].get<std::string>() << ">";
        out << "  " << a.value("description", "") << "\n";
      }
    }
  }
  out << "  -h, --help  Print help\n";
  return out.str();
}

CliParseStop error(const std::string& text, const std::string& usage) {
  return {"error: " + text + "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n", 1};
}

}  // namespace

std::variant<CliMatches, CliParseStop> parse_cli(const Json& tree, const std::vector<std::string>& args) {
  CliMatches m;
  std::string path = "tavro";
  const Json* node = &tree;
  std::size_t i = 0;
  // Descend through at most two levels of subcommands.
  while (i < args.size() && node->contains("subcommands")) {
    const std::string& word = args[i];
    if (word == "-h" || word == "--help") return CliParseStop{help_for(*node, path), 0};
    if (!word.empty() && word[0] == '-') return error("unexpected argument '" + word + "' found", path + " [COMMAND]");
    const auto& subs = (*node)["subcommands"];
    if (!subs.contains(word)) return error("unrecognized subcommand '" + word + "'", path + " <COMMAND>");
    if (!m.group) m.group = word;
    else m.command = word;
    path += " " + word;
    node = &subs[word];
    ++i;
  }
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-h" || word == "--help") return CliParseStop{help_for(*node, path), 0};
    if (node->contains("subcommands")) return error("unrecognized subcommand '" + word + "'", path + " <COMMAND>");
    static const Json no_args = Json::array();
    const Json& declared = node->contains("args") ? (*node)["args"] : no_args;
    const Json* spec = nullptr;
    std::string inline_value;
    bool has_inline = false;
    if (word.rfind("--", 0) == 0) {
      std::string name = word.substr(2);
      if (auto eq = name.find('='); eq != std::string::npos) {
        inline_value = name.substr(eq + 1);
        name = name.substr(0, eq);
        has_inline = true;
      }
      for (const auto& a : declared)
        if (a["name"] == name) spec = &a;
    } else if (word.size() == 2 && word[0] == '-') {
      for (const auto& a : declared)
        if (a.contains("short") && a["short"] == word.substr(1)) spec = &a;
    }
    if (!spec) return error("unexpected argument '" + word + "' found", path + " [OPTIONS]");
    std::string name = (*spec)["name"];
    if (spec->value("takesValue", false)) {
      std::string value;
      if (has_inline) {
        value = inline_value;
      } else {
        if (i + 1 >= args.size())
          return error("a value is required for '--" + name + " <" + name + ">' but none was supplied", path + " [OPTIONS]");
        value = args[++i];
      }
      auto& list = m.values[name];
      if (!list.empty() && !spec->value("multiple", false))
        return error("the argument '--" + name + " <" + name + ">' cannot be used multiple times", path + " [OPTIONS]");
      list.push_back(value);
    } else {
      if (has_inline) return error("unexpected value '" + inline_value + "' for '--" + name + "' found", path + " [OPTIONS]");
      if (m.switches.count(name)) return error("the argument '--" + name + "' cannot be used multiple times", path + " [OPTIONS]");
      m.switches[name] = true;
    }
  }
  return m;
}

}  // namespace tavro::config
