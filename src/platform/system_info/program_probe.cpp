/*
 * Runs a program to its end through the process layer and returns its exit code and captured
 * output, or nothing when that layer throws ProcessError.
 */
#include "platform/system_info/program_probe.h"

#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

namespace tavro::system_info {

std::optional<ProbeResult> run_probe(const std::string& program, const std::vector<std::string>& args) {
  process::ChildCommand command(program);
  command.args(args).no_window();
  try {
    auto output = process::run_to_completion(std::move(command));
    // A missing exit code becomes -1, so success() is false for it.
    return ProbeResult{output.status.code.value_or(-1), std::move(output.out), std::move(output.err)};
  } catch (const process::ProcessError&) {
    return std::nullopt;  // not on the search path, or not startable
  }
}

}  // namespace tavro::system_info
