// The headless command line, run before anything else of the application is built: no window, no
// log facility, no servers and no start-up prune exist while it runs.
#pragma once

#include "base/json/json_types.h"

#include <string>
#include <variant>
#include <vector>

namespace tavro::cli {

struct NoCliRun {};  // no group given (or a help or version request): the window starts
struct CliExit {
  int code;  // 0 or 1; the command has printed its output and its error line
};
struct CliBootstrapFailure {
  std::string text;  // the caller prints "tavro-cli bootstrap failure: " and this
};
using CliOutcome = std::variant<NoCliRun, CliExit, CliBootstrapFailure>;

// Parses `args` against `tree`. A help or version request prints its text on standard output and
// is no command-line run. A group runs its leaf to completion.
CliOutcome run_cli(const nlohmann::json& tree, const std::vector<std::string>& args, const std::string& version);

}  // namespace tavro::cli
