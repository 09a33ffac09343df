// The description of a child process before it starts: program, argument vector, environment
// changes, working folder, standard streams and scheduling priority. Nothing here runs a shell:
// the argument vector reaches the program exactly as given.
//
// The environment starts as a copy of this process's environment (unless cleared) with the
// changes applied in the order they were made. A program given as a bare name (no "/") is looked
// up in the PATH the child will get, or in this process's PATH when the child's is not changed.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::process {

class JobGroup;

// Where one standard stream of the child goes.
enum class StdioKind {
  Inherit,  // this process's own stream
  Null,     // /dev/null
  Piped,    // a new pipe whose other end the parent takes from the Child
  Fd,       // a descriptor the caller owns; the child gets a copy, the caller still closes its own
};

struct Stdio {
  StdioKind kind = StdioKind::Inherit;
  int fd = -1;  // for StdioKind::Fd

  static Stdio inherit() { return {StdioKind::Inherit, -1}; }
  static Stdio null() { return {StdioKind::Null, -1}; }
  static Stdio piped() { return {StdioKind::Piped, -1}; }
  static Stdio from_fd(int fd) { return {StdioKind::Fd, fd}; }
};

// Scheduling class of the child, mapped to nice values: Low = 10, High = -5. Raising the priority
// needs the privilege to do so; without it the child runs at its inherited priority and the
// refusal is reported as a warning of the spawn (logged), not as a failure.
enum class Priority { Normal, Low, High };

inline constexpr int kLowPriorityNice = 10;
inline constexpr int kHighPriorityNice = -5;

class ChildCommand {
 public:
  explicit ChildCommand(std::string program) : program_(std::move(program)) {}

  ChildCommand& arg(std::string value);
  ChildCommand& args(const std::vector<std::string>& values);
  ChildCommand& env(const std::string& key, const std::string& value);
  ChildCommand& env_remove(const std::string& key);
  // The child starts from an empty environment; later env() calls add to it.
  ChildCommand& env_clear();
  ChildCommand& current_dir(std::filesystem::path folder);
  ChildCommand& stdin_stream(Stdio s);
  ChildCommand& stdout_stream(Stdio s);
  ChildCommand& stderr_stream(Stdio s);
  ChildCommand& priority(Priority p);
  // Windows' "no console window" creation flag; children here never get a window, so this is
  // recorded only (callers written against the flag keep working).
  ChildCommand& no_window();
  // The child belongs to this job: the job's group records it, and a cancelled job starts none.
  ChildCommand& join(std::shared_ptr<JobGroup> group) {
    group_ = std::move(group);
    return *this;
  }
  const std::shared_ptr<JobGroup>& job_group() const { return group_; }
  // The longest a run to completion (run_to_completion.h) lets the child take; past it the child's
  // group is killed. None by default.
  ChildCommand& time_limit(std::chrono::milliseconds limit) {
    time_limit_ = limit;
    return *this;
  }
  const std::optional<std::chrono::milliseconds>& time_limit() const { return time_limit_; }
  // The signal the child gets when this process ends without ending it (SIGKILL by default). An
  // encoder given SIGINT, FFmpeg's own graceful quit, finishes the file it writes.
  ChildCommand& death_signal(int signal) {
    death_signal_ = signal;
    return *this;
  }
  int death_signal() const { return death_signal_; }

  const std::string& program() const { return program_; }
  void set_program(std::string program) { program_ = std::move(program); }
  const std::vector<std::string>& arguments() const { return args_; }
  const std::optional<std::filesystem::path>& working_dir() const { return cwd_; }
  Priority priority_class() const { return priority_; }
  bool no_window_requested() const { return no_window_; }
  const std::optional<Stdio>& stdin_spec() const { return in_spec_; }
  const std::optional<Stdio>& stdout_spec() const { return out_spec_; }
  const std::optional<Stdio>& stderr_spec() const { return err_spec_; }

  // The value the child will see for `key`: a value set here, nothing when removed here, the
  // inherited value otherwise (nothing after env_clear()).
  std::optional<std::string> env_value(const std::string& key) const;
  // Whether env()/env_remove() changed `key`.
  bool env_changed(const std::string& key) const { return env_changes_.count(key) != 0; }
  // The complete environment of the child as KEY=VALUE entries.
  std::vector<std::string> environment_entries() const;

 private:
  std::string program_;
  std::vector<std::string> args_;
  bool env_cleared_ = false;
  std::map<std::string, std::optional<std::string>> env_changes_;
  std::optional<std::filesystem::path> cwd_;
  std::optional<Stdio> in_spec_, out_spec_, err_spec_;
  Priority priority_ = Priority::Normal;
  bool no_window_ = false;
  std::shared_ptr<JobGroup> group_;
  std::optional<std::chrono::milliseconds> time_limit_;
  int death_signal_ = SIGKILL;
};

}  // namespace tavro::process
