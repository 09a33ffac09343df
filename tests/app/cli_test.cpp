#include "config/cli_parser.h"
#include "config/cli_tree.h"

#include <gtest/gtest.h>

namespace tavro::config {
namespace {

CliMatches parse_ok(std::vector<std::string> args) {
  auto r = parse_cli(build_cli_tree(), args);
  auto* m = std::get_if<CliMatches>(&r);
  if (!m) {
    ADD_FAILURE() << std::get<CliParseStop>(r).text;
    return {};
  }
  return *m;
}

TEST(CliParser, RepeatedValuesKeepTheirOrderAndShortFormsAreLocal) {
  auto m = parse_ok({"deps", "install", "-p", "a", "--package", "b"});
  EXPECT_EQ(m.group, "deps");
  EXPECT_EQ(m.command, "install");
  EXPECT_EQ(m.values["package"], (std::vector<std::string>{"a", "b"}));

  auto hub = parse_ok({"hub", "check-dependencies", "-p", "plug", "-m", "x.onnx", "--json"});
  EXPECT_EQ(hub.values["plugin"], std::vector<std::string>{"plug"});
  EXPECT_EQ(hub.values["model"], std::vector<std::string>{"x.onnx"});
  EXPECT_TRUE(hub.has_switch("json"));

  auto all = parse_ok({"deps", "install", "--all"});
  EXPECT_TRUE(all.has_switch("all"));
  EXPECT_TRUE(all.values.empty());
}

TEST(CliParser, NoArgumentsStartsTheWindowAndAGroupAloneParses) {
  EXPECT_FALSE(parse_ok({}).group);
  auto m = parse_ok({"deps"});
  EXPECT_EQ(m.group, "deps");
  EXPECT_FALSE(m.command);
  EXPECT_FALSE(parse_ok({"deps", "uninstall"}).values.count("package"));
}

TEST(CliParser, RefusesWhatTheTreeDoesNotDeclare) {
  struct Bad {
    std::vector<std::string> args;
    const char* contains;
  };
  for (const auto& b : {Bad{{"nope"}, "unrecognized subcommand 'nope'"},
                        Bad{{"deps", "fly"}, "unrecognized subcommand 'fly'"},
                        Bad{{"runtime", "install", "--json"}, "unexpected argument '--json'"},
                        Bad{{"deps", "install", "-p"}, "a value is required for '--package <package>'"},
                        Bad{{"system", "info", "--json", "--json"}, "cannot be used multiple times"}}) {
    auto r = parse_cli(build_cli_tree(), b.args);
    auto* stop = std::get_if<CliParseStop>(&r);
    ASSERT_TRUE(stop) << b.contains;
    EXPECT_EQ(stop->exit_code, 1);
    EXPECT_NE(stop->text.find(b.contains), std::string::npos) << stop->text;
  }
  auto help = parse_cli(build_cli_tree(), {"--help"});
  EXPECT_EQ(std::get<CliParseStop>(help).exit_code, 0);
}

TEST(CliTree, KeysAreInAscendingOrderAndRuntimeInstallHasNoOptions) {
  auto tree = build_cli_tree();
  EXPECT_EQ(tree["description"], "Tavro headless command line interface");
  EXPECT_FALSE(tree["subcommands"]["runtime"]["subcommands"]["install"].contains("args"));
  EXPECT_EQ(tree["subcommands"]["deps"]["subcommands"]["install"]["args"][0].dump(),
            R"j({"description":"Package id to install (repeatable)","multiple":true,"name":"package","short":"p","takesValue":true})j");
}

}  // namespace
}  // namespace tavro::config
