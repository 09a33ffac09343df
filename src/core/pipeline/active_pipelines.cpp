#include "core/pipeline/active_pipelines.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace tavro::pipeline {

namespace {

struct RunChildren {
  std::optional<process::ProcessIdentity> vspipe;
  std::optional<process::ProcessIdentity> ffmpeg;
  std::uint64_t order = 0;  // when the run last recorded a child
};

struct Registry {
  std::mutex mutex;
  std::condition_variable stopped;
  std::condition_variable forgotten;
  StopToken generation = 0;
  std::uint64_t next_order = 1;
  std::map<std::string, RunChildren> runs;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: exit handling reads it
  return *instance;
}

}  // namespace

ActivePipelinePids active_pipeline_pids() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const RunChildren* latest = nullptr;
  for (const auto& [id, run] : r.runs)
    if (!latest || run.order > latest->order) latest = &run;
  ActivePipelinePids out;
  if (latest) {
    if (latest->vspipe) out.vspipe = static_cast<std::uint32_t>(latest->vspipe->pid);
    if (latest->ffmpeg) out.ffmpeg = static_cast<std::uint32_t>(latest->ffmpeg->pid);
  }
  return out;
}

bool has_active_pipeline_children() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return !r.runs.empty();
}

StopToken current_stop_token() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.generation;
}

bool stop_requested_since(StopToken token) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.generation != token;
}

bool record_pipeline_child(const std::string& run_id, StopToken token, ChildRole role,
                           const process::ProcessIdentity& child) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.generation != token) return false;
  RunChildren& run = r.runs[run_id];
  (role == ChildRole::VSPipe ? run.vspipe : run.ffmpeg) = child;
  run.order = r.next_order++;
  return true;
}

void clear_pipeline_children(const std::string& run_id) {
  Registry& r = registry();
  {
    std::lock_guard lock(r.mutex);
    r.runs.erase(run_id);
  }
  r.forgotten.notify_all();
}

bool wait_unless_stopped(StopToken token, std::chrono::milliseconds duration) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  return r.stopped.wait_for(lock, duration, [&] { return r.generation != token; });
}

bool finish_active_outputs(std::chrono::milliseconds grace) {
  Registry& r = registry();
  std::vector<process::ProcessIdentity> sources;
  {
    std::lock_guard lock(r.mutex);
    ++r.generation;
    for (const auto& [id, run] : r.runs)
      if (run.vspipe) sources.push_back(*run.vspipe);
  }
  r.stopped.notify_all();
  for (const auto& source : sources) process::kill_process_tree(source);
  std::unique_lock lock(r.mutex);
  return r.forgotten.wait_for(lock, grace, [&] { return r.runs.empty(); });
}

PipelineStopReport stop_active_pipelines() {
  Registry& r = registry();
  std::vector<process::ProcessIdentity> targets;
  {
    std::lock_guard lock(r.mutex);
    ++r.generation;
    // FFmpeg first: killed after VSPipe, it could still see the end of its input and finish a
    // short file as if the video were complete.
    for (const auto& [id, run] : r.runs)
      if (run.ffmpeg) targets.push_back(*run.ffmpeg);
    for (const auto& [id, run] : r.runs)
      if (run.vspipe) targets.push_back(*run.vspipe);
  }
  r.stopped.notify_all();
  PipelineStopReport report;
  report.had_children = !targets.empty();
  for (const auto& target : targets) {
    process::TreeKillReport killed = process::kill_process_tree(target);
    report.signalled.insert(report.signalled.end(), killed.signalled.begin(), killed.signalled.end());
    report.failures.insert(report.failures.end(), killed.failures.begin(), killed.failures.end());
  }
  return report;
}

}  // namespace tavro::pipeline
