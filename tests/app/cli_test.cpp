/*
 * Checks how command line words become a parsed line, how options are read back from it, and how
 * JSON output and the command tree itself are formed. Successful parses go through parse_ok, and
 * leaf then steps down two subcommand levels to the line that holds the options, where cli_flag
 * and cli_option_values read them. The refusal test calls parse_cli directly because it needs the
 * error side of the result. The reading rules are checked on a line filled by hand, without the
 * parser.
 */
#include "app/cli/cli_output.h"
#include "config/cli_parser.h"
#include "config/cli_tree.h"

#include <gtest/gtest.h>

namespace tavro::config {
namespace {

using cli::cli_flag;
using cli::cli_option_values;

// Parses with a fixed version text, which the version test expects back unchanged. A parse error
// is recorded as a test failure with its text, and the caller then gets an empty line without a
// subcommand.
CliCommandLine parse_ok(std::vector<std::string> args) {
  auto r = parse_cli(build_cli_tree(), args, "tavro 1.2.3");
  auto* m = std::get_if<CliCommandLine>(&r);
  if (!m) {
    ADD_FAILURE() << std::get<CliParseError>(r).text;
    return {};
  }
  return *m;
}

// Returns a reference into the given line, so that line must stay alive while the result is read.
// The static empty line gives the failure path something to refer to.
const CliCommandLine& leaf(const CliCommandLine& top) {
  static const CliCommandLine none;
  if (!top.subcommand_line || !top.subcommand_line->subcommand_line) {
    ADD_FAILURE() << "no leaf";
    return none;
  }
  return *top.subcommand_line->subcommand_line;
}

TEST(CliParser, RepeatedValuesKeepTheirOrderAndShortFormsAreLocal) {
  // Four spellings feed the one key "package": a value after the short form, after the long form,
  // attached as in "-pc" (value "c"), and after an equals sign. Each counts as an occurrence,
  // hence 4.
  auto m = parse_ok({"deps", "install", "-p", "a", "--package", "b", "-pc", "--package=d"});
  EXPECT_EQ(m.subcommand, "deps");
  EXPECT_EQ(m.subcommand_line->subcommand, "install");
  EXPECT_EQ(cli_option_values(leaf(m), "package"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(leaf(m).args.at("package").occurrences, 4);
  EXPECT_FALSE(cli_flag(leaf(m), "all"));

  // Here "-p" means plugin, while under "deps install" it meant package: a short form is looked up
  // in the subcommand that was reached.
  auto hub = parse_ok({"hub", "check-dependencies", "-p", "plug", "-m", "x.onnx", "--json"});
  EXPECT_EQ(cli_option_values(leaf(hub), "plugin"), std::vector<std::string>{"plug"});
  EXPECT_EQ(cli_option_values(leaf(hub), "model"), std::vector<std::string>{"x.onnx"});
  EXPECT_TRUE(cli_flag(leaf(hub), "json"));

  // Every declared option has an entry: a switch not given reads false, an option not given null.
  auto all = parse_ok({"deps", "install", "--all"});
  EXPECT_TRUE(cli_flag(leaf(all), "all"));
  // at() throws on a missing key, so this also proves that the entry exists.
  EXPECT_TRUE(leaf(all).args.at("package").value.is_null());
  EXPECT_TRUE(cli_option_values(leaf(all), "package").empty());
}

TEST(CliParser, HelpVersionAndBareGroupsParse) {
  // An empty command line and a group without its inner command are successful parses; it is left
  // to the caller to see that no subcommand is set.
  EXPECT_FALSE(parse_ok({}).subcommand);
  auto group = parse_ok({"deps"});
  EXPECT_EQ(group.subcommand, "deps");
  EXPECT_FALSE(group.subcommand_line->subcommand);
  // Leaving out the package option is no parse error; it reads as an empty list.
  EXPECT_TRUE(cli_option_values(leaf(parse_ok({"deps", "uninstall"})), "package").empty());

  // Help and version at any level answer a top level without subcommand.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"deps", "-h"}, {"deps", "install", "-p", "a", "--help"}}) {
    auto help = parse_ok(args);
    EXPECT_FALSE(help.subcommand);
    // Stops the test before at() below would throw on a missing entry.
    ASSERT_TRUE(help.args.count("help")) << args.back();
    EXPECT_NE(help.args.at("help").value.get<std::string>().find("Usage: tavro"), std::string::npos);
  }
  auto version = parse_ok({"runtime", "--version"});
  EXPECT_FALSE(version.subcommand);
  EXPECT_EQ(version.args.at("version").value, "tavro 1.2.3");
}

TEST(CliParser, RefusesWhatTheTreeDoesNotDeclare) {
  struct Bad {
    std::vector<std::string> args;
    const char* text;
  };
  // The hint at the end names the deepest command reached before the error: "fly" after "deps"
  // points to 'tavro deps --help'. A word that looks like an option is not taken as a value, so
  // "-p" followed by "--all" reports the missing value. A bare "--" is refused as well and does
  // not turn "-p" into plain text.
  for (const auto& b : {
           Bad{{"nope"}, "unrecognized subcommand 'nope'; see 'tavro --help'"},
           Bad{{"deps", "fly"}, "unrecognized subcommand 'fly'; see 'tavro deps --help'"},
           Bad{{"system", "information"}, "unrecognized subcommand 'information'; see 'tavro system --help'"},
           Bad{{"runtime", "--json", "check"}, "unexpected argument '--json' found; see 'tavro runtime --help'"},
           Bad{{"runtime", "install", "--json"}, "unexpected argument '--json' found; see 'tavro runtime install --help'"},
           Bad{{"deps", "install", "-p"}, "a value is required for '--package <package>' but none was supplied; see 'tavro deps install --help'"},
           Bad{{"deps", "install", "-p", "--all"}, "a value is required for '--package <package>' but none was supplied; see 'tavro deps install --help'"},
           Bad{{"system", "info", "--json", "--json"}, "the argument '--json' cannot be used multiple times; see 'tavro system info --help'"},
           Bad{{"system", "info", "--json=yes"}, "unexpected value 'yes' for '--json' found; see 'tavro system info --help'"},
           Bad{{"deps", "install", "extra"}, "unexpected argument 'extra' found; see 'tavro deps install --help'"},
           Bad{{"deps", "install", "--", "-p"}, "unexpected argument '--' found; see 'tavro deps install --help'"},
       }) {
    auto r = parse_cli(build_cli_tree(), b.args);
    auto* error = std::get_if<CliParseError>(&r);
    ASSERT_TRUE(error) << b.text;
    EXPECT_EQ(error->text, b.text);
  }
}

// A flag reads true when its value is true, whatever the count, or when it is false but occurred
// at least once. Option values accept a single string or a list, from which entries that are not
// strings are dropped: "a", 1, "b", null gives "a", "b". A boolean or a missing key gives no
// values.
TEST(CliArguments, FlagAndOptionReadingRules) {
  CliCommandLine line;
  line.args["given"] = {nlohmann::json(false), 1};
  line.args["absent"] = {nlohmann::json(false), 0};
  line.args["set"] = {nlohmann::json(true), 0};
  line.args["text"] = {nlohmann::json("x"), 0};
  line.args["mixed"] = {nlohmann::json::array({"a", 1, "b", nullptr}), 2};
  EXPECT_TRUE(cli_flag(line, "given"));
  EXPECT_FALSE(cli_flag(line, "absent"));
  EXPECT_TRUE(cli_flag(line, "set"));
  EXPECT_FALSE(cli_flag(line, "text"));
  EXPECT_FALSE(cli_flag(line, "missing"));
  EXPECT_EQ(cli_option_values(line, "text"), std::vector<std::string>{"x"});
  EXPECT_EQ(cli_option_values(line, "mixed"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(cli_option_values(line, "set").empty());
  EXPECT_TRUE(cli_option_values(line, "missing").empty());
}

TEST(CliArguments, AnUnserialisablePayloadIsAnError) {
  try {
    // The byte ff never occurs in valid UTF-8, so the JSON library throws while serializing, and
    // that must surface as a CliError. The space after it ends the hex escape.
    cli::print_cli_json(cli::OrderedJson{{"path", "bad \xff name"}});
    FAIL() << "printed";
  } catch (const cli::CliError& e) {
    // Only the start of the message is compared, since the rest is the library's own wording.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to serialize CLI output as JSON: ", 0), 0u) << e.what();
  }
}

TEST(CliTree, KeysAreInAscendingOrderAndRuntimeInstallHasNoOptions) {
  auto tree = build_cli_tree();
  EXPECT_EQ(tree["description"], "Tavro headless command line interface");
  // The key is absent altogether, not present with an empty list.
  EXPECT_FALSE(tree["subcommands"]["runtime"]["subcommands"]["install"].contains("args"));
  // Comparing the dumped text checks the key order and the value types too, which a comparison of
  // JSON objects would not show for the order.
  EXPECT_EQ(tree["subcommands"]["deps"]["subcommands"]["install"]["args"][0].dump(),
            R"j({"description":"Package id to install (repeatable)","multiple":true,"name":"package","short":"p","takesValue":true})j");
}

}  // namespace
}  // namespace tavro::config
