/*
 * Sorts a waitpid() status word into an exit code or a signal and words the result for messages.
 */
#include "platform/process/exit_status.h"

#include <sys/wait.h>

#include <cstring>

namespace tavro::process {

ExitStatus ExitStatus::from_wait_status(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.signal = WTERMSIG(status);
    s.core_dumped = WCOREDUMP(status);
  }
  // A word of neither kind, such as a stopped child's, leaves both fields empty.
  return s;
}

std::string ExitStatus::describe() const {
  if (code) return "exited with code " + std::to_string(*code);
  if (signal) {
    std::string text = "killed by signal " + std::to_string(*signal);
    // Null for a number without a name; the number then stands alone.
    if (const char* abbrev = ::sigabbrev_np(*signal)) text += std::string(" (SIG") + abbrev + ")";
    if (core_dumped) text += ", core dumped";
    return text;
  }
  return "ended in an unknown way";
}

}  // namespace tavro::process
