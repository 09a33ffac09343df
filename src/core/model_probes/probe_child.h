// One run of a model probe script: the runtime's interpreter started with the script and its
// arguments, a request written to its standard input while both output streams are drained on
// threads of their own (so neither side can block the other), and a time limit after which the
// child and everything it started are killed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::model_probes {

struct ProbeRun {
  std::filesystem::path interpreter;
  std::filesystem::path python_home;
  std::vector<std::string> args;  // the script first
  std::optional<std::string> input;  // written to standard input, which is then closed; none: empty input
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
};

struct ProbeOutcome {
  bool timed_out = false;
  int exit_code = -1;  // -1 when the child ended by a signal
  std::string out;
  std::string err;
  std::string write_error;  // the system's text when the request could not be written
};

// Throws process::ProcessError when the child cannot be started.
ProbeOutcome run_probe_script(const ProbeRun& run);

}  // namespace tavro::model_probes
