#include "app/process_terminator.h"

#include "base/runtime/log_facility.h"
#include "core/pipeline/active_pipelines.h"
#include "core/studio/studio_service.h"
#include "core/pipeline/warm_runner_pool.h"
#include "commands/surface/app_services.h"
#include "platform/process/job_group.h"
#include "platform/process/live_children.h"
#include "platform/process/process_tree.h"

#include <unistd.h>

#include <set>
#include <stdexcept>
#include <vector>

namespace tavro::app {

bool is_inference_process_name(const std::string& name) {
  // The runtime keeps the programs under their Windows names ("python.exe"), which Linux shows as they are.
  static const std::set<std::string> names = {"VSPipe",     "vspipe",     "ffmpeg",      "ffprobe",     "python",
                                              "python3",    "trtexec",    "VSPipe.exe",  "ffmpeg.exe",  "ffprobe.exe",
                                              "python.exe", "python3.exe", "trtexec.exe"};
  return names.count(name) > 0;
}

std::string kill_app_owned_processes(const surface::AppServices& services, std::chrono::milliseconds finish_grace) {
  unsigned killed = 0, skipped = 0;
  std::vector<std::string> errors;
  const auto log = runtime::log_target("app_lib");
  auto note_failure = [&](const std::string& message) {
    runtime::error_line("app_lib", spdlog::level::warn, "[Process] Failed to kill " + message);
    errors.push_back("Failed to kill " + message);
  };
  auto note_killed = [&](const process::ProcessInfo& p) {
    runtime::error_line("app_lib", spdlog::level::info,
                        "[Process] Killed " + p.name + " process (PID: " + std::to_string(p.pid) + ")");
    killed++;
  };

  // Every process this stop ends counts, whichever way it ends.
  std::set<pid_t> done;
  // The pipelines' FFmpeg first sees the end of its input and finishes its file.
  if (finish_grace.count() > 0) {
    process::TreeKillReport finished;
    if (!services.pipelines.finish_outputs(finish_grace, &finished))
      log->warn("[Process] A pipeline made no progress on its output for {} ms", finish_grace.count());
    for (const auto& p : finished.signalled)
      if (done.insert(p.pid).second) note_killed(p);
    for (const auto& f : finished.failures) note_failure(f);
  }

  // Every running job through its cancel token: its children with everything they started.
  {
    auto report = services.jobs.cancel_all();
    for (const auto& p : report.signalled)
      if (done.insert(p.pid).second) note_killed(p);
    for (const auto& f : report.failures) note_failure(f);
  }
  // Then the recorded pipeline children (runs outside any job).
  auto pipeline_report = services.pipelines.stop_all();
  for (const auto& p : pipeline_report.signalled)
    if (done.insert(p.pid).second) note_killed(p);
  for (const auto& f : pipeline_report.failures) note_failure(f);

  // Then every other child that this process started and still runs, whatever its program.
  for (const auto& child : services.live_children.live()) {
    if (done.count(child.pid)) continue;
    auto report = process::kill_process_tree(child);
    for (const auto& s : report.signalled)
      if (done.insert(s.pid).second) note_killed(s);
    for (const auto& f : report.failures) note_failure(f);
  }

  // Last, the safety net: every other descendant of ours with a known name.
  const pid_t me = ::getpid();
  auto snapshot = process::process_snapshot();
  for (const auto& p : snapshot) {
    if (p.pid == me || done.count(p.pid) || !is_inference_process_name(p.name)) continue;
    if (!process::descends_from(snapshot, p.pid, me)) {
      skipped++;
      continue;
    }
    auto report = process::kill_process_tree({p.pid, p.start_time});
    for (const auto& s : report.signalled) {
      if (done.insert(s.pid).second) note_killed(s);
    }
    for (const auto& f : report.failures) note_failure(f);
  }

  // A failure to clear the preview sessions fails the whole stop (the kills already done stay done).
  std::size_t sessions = services.studio.sessions.clear();
  std::size_t runners = services.warm_runners.clear();
  std::string suffix = "; cleared " + std::to_string(sessions) + " preview session(s), " + std::to_string(runners) + " warm runner(s)";

  auto joined = [&] {
    std::string out;
    for (const auto& e : errors) out += (out.empty() ? "" : "; ") + e;
    return out;
  };
  if (killed > 0) {
    std::string text = "Killed " + std::to_string(killed) + " app-owned process(es) (skipped " + std::to_string(skipped) +
                       " non-child match(es))" + suffix;
    // A partial stop says so: a child that survived is not hidden behind a success text.
    if (!errors.empty()) text += "; failed: " + joined();
    return text;
  }
  if (!errors.empty()) throw std::runtime_error("Errors occurred while terminating app-owned inference processes: " + joined());
  return "No app-owned inference processes found to kill (skipped " + std::to_string(skipped) + " non-child match(es))" + suffix;
}

}  // namespace tavro::app
