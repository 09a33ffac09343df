// Running a child to its end and collecting what it printed: the helper behind every one-shot
// FFmpeg, ffprobe and script call.
#pragma once

#include "platform/process/child_command.h"
#include "platform/process/exit_status.h"

#include <string>

namespace tavro::process {

struct ChildOutput {
  ExitStatus status;
  std::string out;  // standard output, when it was piped
  std::string err;  // standard error, when it was piped
  bool timed_out = false;  // the command's time limit ended the child
};

// Starts `command` and waits for its end. Streams the command leaves unset are: stdin empty
// (/dev/null), stdout and stderr piped and collected whole, each on a reader thread of its own.
// A child still running when the command's time limit is reached is killed with its group; the
// result then says timed_out, its status is the kill, and the line
// "Error: no answer within N s; the program was stopped" ends the collected standard error.
// Throws ProcessError with the operating system's text when the child cannot be started.
ChildOutput run_to_completion(ChildCommand command);

}  // namespace tavro::process
