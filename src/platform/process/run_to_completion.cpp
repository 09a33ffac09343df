/*
 * Starts a child with defaults for unset streams, drains its output on collector threads while
 * waiting, and joins both into one result. The collectors must exist before the wait, or a child
 * filling a pipe would block and never end.
 */
#include "platform/process/run_to_completion.h"

#include "platform/process/child.h"
#include "platform/process/stream_readers.h"

#include <csignal>
#include <cstdio>
#include <memory>

namespace tavro::process {

ChildOutput run_to_completion(ChildCommand command) {
  if (!command.stdin_spec()) command.stdin_stream(Stdio::null());
  if (!command.stdout_spec()) command.stdout_stream(Stdio::piped());
  if (!command.stderr_spec()) command.stderr_stream(Stdio::piped());
  Child child = spawn(command);
  std::unique_ptr<StreamCollector> out, err;
  if (UniqueFd fd = child.take_stdout()) out = std::make_unique<StreamCollector>(std::move(fd));
  if (UniqueFd fd = child.take_stderr()) err = std::make_unique<StreamCollector>(std::move(fd));
  child.take_stdin();  // a piped stdin is closed at once: the child reads end-of-file
  ChildOutput result;
  if (const auto& limit = command.time_limit()) {
    if (auto status = child.wait_for(*limit)) {
      result.status = *status;
    } else {
      // The wait after the kill reaps the child and supplies the status that is reported.
      child.kill_group(SIGKILL);
      result.status = child.wait();
      result.timed_out = true;
    }
  } else {
    result.status = child.wait();
  }
  // take() blocks until end-of-stream, so the text is complete before the time-out line is added
  // to it.
  if (out) result.out = out->take();
  if (err) result.err = err->take();
  if (result.timed_out) {
    const auto ms = command.time_limit()->count();
    char seconds[32];
    // Whole seconds print without a fraction: 30000 ms gives "30", 1500 ms gives "1.5".
    if (ms % 1000 == 0) std::snprintf(seconds, sizeof seconds, "%lld", static_cast<long long>(ms / 1000));
    else std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(ms) / 1000.0);
    if (!result.err.empty() && result.err.back() != '\n') result.err += '\n';
    result.err += std::string("Error: no answer within ") + seconds + " s; the program was stopped\n";
  }
  return result;
}

}  // namespace tavro::process
