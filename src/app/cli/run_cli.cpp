#include "app/cli/run_cli.h"

#include "app/cli/group_commands.h"

#include <signal.h>

#include <iostream>

namespace tavro::cli {

namespace {

// The parser's side: a help or version request is answered on standard output. Answers whether
// there was one.
bool print_requested_text(const CliCommandLine& top) {
  bool printed = false;
  for (const char* name : {"help", "version"}) {
    auto it = top.args.find(name);
    if (it == top.args.end() || !it->second.value.is_string()) continue;
    std::string text = it->second.value.get<std::string>();
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::cout << text << std::flush;
    printed = true;
  }
  return printed;
}

void run_group(const std::string& name, const CliCommandLine& group) {
  if (name == "system") return cli_system_info(group);
  CliSession session;
  if (name == "deps") return cli_deps_command(session, group);
  if (name == "hub") return cli_hub_command(session, group);
  if (name == "plugins") return cli_plugins_command(session, group);
  return cli_runtime_command(session, group);
}

}  // namespace

CliOutcome run_cli(const nlohmann::json& tree, const std::vector<std::string>& args, const std::string& version) {
  auto parsed = config::parse_cli(tree, args, version);
  if (auto* failure = std::get_if<config::CliParseError>(&parsed))
    return CliBootstrapFailure{"Failed to parse CLI matches: " + failure->text};
  const auto& top = std::get<CliCommandLine>(parsed);
  // Asking for the help or the version text is all the caller wants: no window opens after it.
  if (print_requested_text(top)) return CliExit{0};
  if (!top.subcommand || !top.subcommand_line) return NoCliRun{};
  const std::string& name = *top.subcommand;
  if (name != "hub" && name != "deps" && name != "system" && name != "runtime" && name != "plugins") return NoCliRun{};
  // A reader that went away costs the lines, not the exit code.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    run_group(name, *top.subcommand_line);
    std::cout.flush();
    return CliExit{0};
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "tavro-cli error: " << e.what() << '\n' << std::flush;
    return CliExit{1};
  }
}

}  // namespace tavro::cli
