/*
 * Turns an argument list into a chain of command lines by walking the JSON command tree. The walk
 * goes down through groups one word at a time, keeping a Level for each, and hands what is left at
 * a leaf to the option parser. Help, version and error outcomes end the walk at once and discard
 * the levels gathered so far. Otherwise the levels are linked from the deepest upwards and the top
 * one is returned.
 */
#include "config/cli_parser.h"

#include <sstream>

namespace tavro::config {

namespace {

using Json = nlohmann::json;

// Builds the text from the node alone, so help follows the tree without further upkeep. A group
// lists its subcommands, a leaf its options; a repeatable package option with the short form p
// shows as "-p, --package <package>".
std::string help_for(const Json& node, const std::string& path) {
  std::ostringstream out;
  out << node.value("description", "") << "\n\nUsage: " << path;
  if (node.contains("subcommands")) {
    out << " <COMMAND>\n\nCommands:\n";
    for (auto& [name, sub] : node["subcommands"].items()) out << "  " << name << "  " << sub.value("description", "") << "\n";
    out << "\nOptions:\n";
  } else {
    out << " [OPTIONS]\n\nOptions:\n";
    if (node.contains("args")) {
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

CliParseError error(const std::string& text, const std::string& path) {
  return {text + "; see '" + path + " --help'"};
}

// Puts the text in a fresh line with no subcommand, which is how a caller tells a help or version
// answer from a real command.
CliCommandLine answer(const char* name, std::string text) {
  CliCommandLine line;
  line.args[name] = CliArgEntry{Json(std::move(text)), 1};
  return line;
}

bool is_help(const std::string& word) { return word == "-h" || word == "--help"; }
bool is_version(const std::string& word) { return word == "-V" || word == "--version"; }

// The declared options of a leaf, each with its empty entry.
std::map<std::string, CliArgEntry> empty_table(const Json& node) {
  // A switch starts as false and an option with a value stays null, so a caller can look up any
  // declared name without testing for it first.
  std::map<std::string, CliArgEntry> table;
  if (!node.contains("args")) return table;
  for (const auto& a : node["args"]) {
    CliArgEntry entry;
    if (!a.value("takesValue", false)) entry.value = false;
    table[a["name"].get<std::string>()] = entry;
  }
  return table;
}

// One step of the walk. The node points into the caller's tree, which must stay alive and
// unchanged during the parse.
struct Level {
  const Json* node;
  std::string path;
  CliCommandLine line;
};

// The options of one leaf; answers an error, a help request, or the filled table.
std::optional<std::variant<CliCommandLine, CliParseError>> parse_options(Level& level, const std::vector<std::string>& args,
                                                                         std::size_t i) {
  // Static so that the reference below has something to bind to when a leaf declares no options;
  // every word except help is then refused.
  static const Json no_args = Json::array();
  const Json& node = *level.node;
  const Json& declared = node.contains("args") ? node["args"] : no_args;
  level.line.args = empty_table(node);
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Words are taken in order, so help wins only if nothing before it was wrong: "--bogus -h"
    // reports the unknown option.
    if (is_help(word)) return answer("help", help_for(node, level.path));
    const Json* spec = nullptr;
    std::optional<std::string> attached;
    if (word.rfind("--", 0) == 0 && word.size() > 2) {
      std::string name = word.substr(2);
      // Splits at the first equals sign only: "--package=a=b" gives the name "package" and the
      // value "a=b". "--package=" carries an empty value, which differs from having none.
      if (auto eq = name.find('='); eq != std::string::npos) {
        attached = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      for (const auto& a : declared)
        if (a["name"] == name) spec = &a;
    } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-') {
      for (const auto& a : declared)
        if (a.contains("short") && a["short"] == word.substr(1, 1)) spec = &a;
      // "-pVALUE" and "-p=VALUE" carry their value.
      if (spec && word.size() > 2) attached = word.substr(word[2] == '=' ? 3 : 2);
    }
    // Also catches plain words and a lone "--", since neither branch above looks them up: a leaf
    // takes no positional arguments.
    if (!spec) return error("unexpected argument '" + word + "' found", level.path);
    const std::string name = (*spec)["name"];
    CliArgEntry& entry = level.line.args[name];
    const bool multiple = spec->value("multiple", false);
    if (spec->value("takesValue", false)) {
      const std::string shown = "'--" + name + " <" + name + ">'";
      std::string value;
      // An attached value may begin with a dash, as in "--package=-x", while a separate one may
      // not. A single "-" is accepted as a separate value.
      if (attached) {
        value = *attached;
      } else {
        // A following option is no value.
        if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-'))
          return error("a value is required for " + shown + " but none was supplied", level.path);
        // Advances past the value so that the loop does not read it as the next option.
        value = args[++i];
      }
      if (entry.occurrences && !multiple) return error("the argument " + shown + " cannot be used multiple times", level.path);
      if (multiple) {
        // The entry is null until the first use; afterwards it is an array, even for one value, so
        // "-p a -p b" gives ["a","b"].
        if (!entry.value.is_array()) entry.value = Json::array();
        entry.value.push_back(value);
      } else {
        entry.value = value;
      }
    } else {
      // For a switch, the second character tells the long form from the short. Short switches
      // cannot be bundled: the rest of such a word counts as an attached value and is refused.
      if (attached && word[1] == '-') return error("unexpected value '" + *attached + "' for '--" + name + "' found", level.path);
      if (attached) return error("unexpected argument '" + word + "' found", level.path);
      if (entry.occurrences && !multiple) return error("the argument '--" + name + "' cannot be used multiple times", level.path);
      entry.value = true;
    }
    // The counter has eight bits; without the cap the 256th use would wrap to 0 and look like an
    // option not given.
    if (entry.occurrences < 255) ++entry.occurrences;
  }
  return std::nullopt;
}

}  // namespace

std::variant<CliCommandLine, CliParseError> parse_cli(const Json& tree, const std::vector<std::string>& args,
                                                      const std::string& version) {
  std::vector<Level> levels{{&tree, "tavro", {}}};
  std::size_t i = 0;
  // Down through the subcommands; a level with subcommands declares no options of its own.
  while (i < args.size() && levels.back().node->contains("subcommands")) {
    // This reference is valid only until the push_back below, which may move the levels.
    Level& level = levels.back();
    const std::string& word = args[i];
    if (is_help(word)) return answer("help", help_for(*level.node, level.path));
    // Version is recognized at any group, so "deps --version" works, but a leaf treats it as an
    // unknown option.
    if (is_version(word)) return answer("version", version);
    if (!word.empty() && word[0] == '-') return error("unexpected argument '" + word + "' found", level.path);
    const auto& subs = (*level.node)["subcommands"];
    if (!subs.contains(word)) return error("unrecognized subcommand '" + word + "'", level.path);
    level.line.subcommand = word;
    levels.push_back({&subs[word], level.path + " " + word, {}});
    ++i;
  }
  // Arguments may also end at a group. That is no error: "deps" alone yields a "deps" level with
  // an empty table and no subcommand, and the caller decides what to do.
  Level& last = levels.back();
  if (i < args.size()) {
    // Only a leaf has words left: a level with subcommands consumed them above.
    if (auto stop = parse_options(last, args, i)) return std::move(*stop);
  } else {
    last.line.args = empty_table(*last.node);
  }
  // Each level holds the next one down.
  for (std::size_t k = levels.size() - 1; k > 0; --k)
    levels[k - 1].line.subcommand_line = std::make_shared<const CliCommandLine>(std::move(levels[k].line));
  // The front level owns the whole chain by now. Linking had to start at the bottom, because a
  // level is moved into a shared const object and cannot receive its child later.
  return std::move(levels.front().line);
}

}  // namespace tavro::config
