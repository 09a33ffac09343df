#include "core/model_probes/probe_child.h"

#include "platform/process/child.h"
#include "platform/process/stream_readers.h"
#include "platform/system_info/os_text.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <thread>

namespace tavro::model_probes {

namespace {

// Writes the whole text, then closes the stream; the system's text of a failure.
std::string write_and_close(process::UniqueFd fd, const std::string& text) {
  // A script that ends without reading makes the write fail with EPIPE instead of ending us.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return system_info::os_error_text(errno);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

ProbeOutcome run_probe_script(const ProbeRun& run) {
  process::ChildCommand command(run.interpreter.native());
  command.args(run.args);
  command.env("PYTHONHOME", run.python_home.string());
  command.env("PYTHONNOUSERSITE", "1");
  command.stdin_stream(run.input ? process::Stdio::piped() : process::Stdio::null());
  command.stdout_stream(process::Stdio::piped());
  command.stderr_stream(process::Stdio::piped());
  process::Child child = process::spawn(command);

  ProbeOutcome outcome;
  process::StreamCollector out(child.take_stdout());
  process::StreamCollector err(child.take_stderr());
  std::thread writer;
  if (run.input) {
    writer = std::thread([&outcome, &run, fd = child.take_stdin()]() mutable {
      outcome.write_error = write_and_close(std::move(fd), *run.input);
    });
  }
  auto status = child.wait_for(run.time_limit);
  if (!status) {
    outcome.timed_out = true;
    child.kill_group();
    status = child.wait();
  }
  // A grandchild that kept the pipes open would hold the collectors; the group kill ends it too.
  if (writer.joinable()) writer.join();
  outcome.out = out.take();
  outcome.err = err.take();
  outcome.exit_code = status->code ? *status->code : -1;
  return outcome;
}

}  // namespace tavro::model_probes
