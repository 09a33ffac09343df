/*
 * Runs the launcher as a child process and blocks the calling thread until it ends, passing output
 * lines to the caller's callbacks. run() joins the child to a fresh job group before the spawn,
 * then records the pid and group under the mutex, so that kill() and end_all() can reach them from
 * other threads. Both cancel groups with the mutex released. A run reports its exit code after the
 * configuration feed and both output readers have been joined.
 */
#include "core/cloud_launcher/modal_launches.h"

#include "base/text/utf8.h"
#include "core/cloud_launcher/launch_error.h"
#include "platform/process/child.h"
#include "platform/process/process_error.h"
#include "platform/process/stream_feeder.h"
#include "platform/process/stream_readers.h"

#include <algorithm>

namespace tavro::cloud_launcher {

namespace {

// A line that is not valid UTF-8 is dropped whole. With no `deliver` the reader still gets a
// callback, so the stream is read and its lines are discarded.
process::LineReader::Callback forward_valid_lines(const std::function<void(const std::string&)>& deliver) {
  return [deliver](std::string_view line) {
    if (!deliver || !text::is_valid_utf8(line)) return;
    try {
      deliver(std::string(line));
    } catch (...) {
      // A failed delivery changes nothing for the run.
    }
  };
}

}  // namespace

int ModalLaunches::run(const ModalRunInputs& inputs, const ModalRunEvents& events, std::ostream& log) {
  process::ChildCommand command(inputs.python.string());
  // The configuration holds the user's details: it goes on standard input ("-" in its place among
  // the arguments), never on the command line, which every local user can read.
  command.args({inputs.launcher.string(), inputs.script_name, kConfigFromStdin, inputs.job_id});
  command.stdin_stream(process::Stdio::piped());
  command.stdout_stream(process::Stdio::piped()).stderr_stream(process::Stdio::piped()).no_window();
  // A blank token removes the variable instead of merely not setting it, since the child would
  // otherwise inherit a value from this process's environment.
  if (!text::trim_unicode_space(inputs.grant_token).empty()) command.env(kGrantTokenVariable, inputs.grant_token);
  else command.env_remove(kGrantTokenVariable);
  auto group = std::make_shared<process::JobGroup>();
  command.join(group);

  std::optional<process::Child> child;
  try {
    child.emplace(process::spawn(command));
  } catch (const process::ProcessError& e) {
    throw CloudLaunchError(std::string("Failed to spawn Modal process: ") + e.what());
  }
  const pid_t pid = child->pid();
  process::StreamFeeder config(child->take_stdin(), inputs.config_json);
  {
    std::lock_guard lock(mutex_);
    active_pid_ = pid;
    active_group_ = group;
    // Expired entries are dropped at each start, which keeps the list from growing with the number
    // of past runs.
    std::erase_if(runs_, [](const auto& w) { return w.expired(); });
    runs_.push_back(group);
  }
  auto clear_record = [this] {
    std::lock_guard lock(mutex_);
    active_pid_ = 0;
    active_group_.reset();
  };
  process::ExitStatus status;
  try {
    if (events.started) events.started(pid);
    process::LineReader out(child->take_stdout(), {}, forward_valid_lines(events.stdout_line));
    process::LineReader err(child->take_stderr(), {}, forward_valid_lines(events.stderr_line));
    status = child->wait();
    // The joins follow the wait so that output still in the pipes is delivered before `closed` is
    // called.
    config.join();
    out.join();
    err.join();
  } catch (const std::exception& e) {
    // A reader thread that could not start: the launcher ends with its tree, and nothing stays
    // recorded.
    group->cancel();
    clear_record();
    throw CloudLaunchError(std::string("Task join error: ") + e.what());
  }
  clear_record();
  // A launcher ended by signal 9 has no exit code and answers 128 + 9 = 137.
  const int code = status.code ? *status.code : 128 + status.signal.value_or(0);
  if (events.closed) events.closed(code);
  log << "[Cloud] Modal process exited with code " << code << "\n";
  return code;
}

std::string ModalLaunches::kill(std::ostream& log) {
  pid_t pid = 0;
  std::shared_ptr<process::JobGroup> group;
  {
    std::lock_guard lock(mutex_);
    pid = active_pid_;
    group = active_group_;
  }
  if (pid == 0) return kNoActiveModalText;
  log << "[Cloud] Killing Modal process PID " << pid << "\n";
  if (group) group->cancel();
  {
    std::lock_guard lock(mutex_);
    active_pid_ = 0;
    active_group_.reset();
  }
  return "Killed Modal process PID " + std::to_string(pid);
}

pid_t ModalLaunches::active_pid() const {
  std::lock_guard lock(mutex_);
  return active_pid_;
}

void ModalLaunches::end_all() {
  std::vector<std::shared_ptr<process::JobGroup>> live;
  {
    std::lock_guard lock(mutex_);
    // Locking a weak pointer makes a shared owner, so a group stays alive through its cancel even
    // if its run returns meanwhile.
    for (const auto& w : runs_)
      if (auto g = w.lock()) live.push_back(std::move(g));
  }
  for (const auto& g : live) g->cancel();
}

}  // namespace tavro::cloud_launcher
