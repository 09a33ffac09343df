// How a child ended: its exit code, or the signal that killed it, with a text for messages.
#pragma once

#include <optional>
#include <string>

namespace tavro::process {

struct ExitStatus {
  std::optional<int> code;    // set when the child exited by itself
  std::optional<int> signal;  // set when a signal ended it
  bool core_dumped = false;

  bool success() const { return code && *code == 0; }
  // "exited with code 3", "killed by signal 9 (SIGKILL)", "killed by signal 11 (SIGSEGV), core dumped".
  std::string describe() const;

  // From a waitpid() status word.
  static ExitStatus from_wait_status(int status);
};

}  // namespace tavro::process
