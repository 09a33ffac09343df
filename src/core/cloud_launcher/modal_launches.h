// The local cloud job launcher's runs. A run starts the launcher with the interpreter, hands it the
// job script's name, "-" and the job id as arguments, the job's configuration text on standard
// input (then closed) and the grant token through the environment only, forwards its output
// lines, waits for its end and answers its exit code. The most recently started run is recorded, so that a kill ends it with every process it
// started (its descendants and its process group).
//
// The record follows the command surface's rules: a second run overwrites it, and whichever run
// ends first clears it. Every run, recorded or not, is still ended by end_all() (the exit path).
#pragma once

#include "platform/process/job_group.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tavro::cloud_launcher {

inline constexpr const char* kGrantTokenVariable = "TAVRO_CLOUD_GRANT_TOKEN";
inline constexpr const char* kNoActiveModalText = "No active Modal process";
// The launcher's second argument: read the configuration from standard input.
inline constexpr const char* kConfigFromStdin = "-";

struct ModalRunInputs {
  std::filesystem::path python;
  std::filesystem::path launcher;
  std::string script_name;  // validated (trimmed, lower-cased)
  std::string config_json;  // passed on as received, on standard input
  std::string job_id;
  std::string grant_token;  // environment only; set when not blank
};

struct ModalRunEvents {
  std::function<void(pid_t pid)> started;
  // One complete line of the launcher's output (without its line end), valid UTF-8 only.
  std::function<void(const std::string& line)> stdout_line;
  std::function<void(const std::string& line)> stderr_line;
  // After the launcher ended and every line of both streams was delivered.
  std::function<void(int exit_code)> closed;
};

class ModalLaunches {
 public:
  ModalLaunches() = default;
  ModalLaunches(const ModalLaunches&) = delete;
  ModalLaunches& operator=(const ModalLaunches&) = delete;

  // Runs the launcher to its end on the calling thread (plus one reader thread per stream) and
  // answers its exit code; a launcher ended by a signal answers 128 + the signal's number. Throws
  // CloudLaunchError "Failed to spawn Modal process: <reason>" when it cannot start (no event is
  // sent then). Writes "[Cloud] Modal process exited with code <n>" to `log`.
  int run(const ModalRunInputs& inputs, const ModalRunEvents& events, std::ostream& log);

  // Ends the recorded run's launcher with its whole tree and clears the record: answers
  // "Killed Modal process PID <n>", or "No active Modal process" when nothing is recorded.
  std::string kill(std::ostream& log);

  // The recorded launcher's id, 0 when none.
  pid_t active_pid() const;

  // Ends every run still going (the exit path).
  void end_all();

 private:
  mutable std::mutex mutex_;
  pid_t active_pid_ = 0;
  std::shared_ptr<process::JobGroup> active_group_;
  std::vector<std::weak_ptr<process::JobGroup>> runs_;
};

}  // namespace tavro::cloud_launcher
