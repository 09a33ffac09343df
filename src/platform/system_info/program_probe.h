// Runs a short external program found on the search path, with an argument vector (never a
// shell), empty standard input and both output streams captured, and waits for it to end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavro::system_info {

struct ProbeResult {
  int exit_code = -1;  // -1 when the program ended by a signal
  std::string out;     // standard output, raw bytes
  std::string err;     // standard error, raw bytes
  bool success() const { return exit_code == 0; }
};

// Nothing when the program cannot be started (for example when it is not on the search path).
std::optional<ProbeResult> run_probe(const std::string& program, const std::vector<std::string>& args);

}  // namespace tavro::system_info