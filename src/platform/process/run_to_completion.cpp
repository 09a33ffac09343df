#include "platform/process/run_to_completion.h"

#include "platform/process/child.h"
#include "platform/process/stream_readers.h"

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
  result.status = child.wait();
  if (out) result.out = out->take();
  if (err) result.err = err->take();
  return result;
}

}  // namespace tavro::process
