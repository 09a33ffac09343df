/*
 * Keeps the running pipeline children by run id and the watched job groups, all under one mutex,
 * and ends them on request. A run records its children as they start and clears them at its end,
 * which wakes a waiting `finish_outputs`. That gentle stop ends the sources and waits for the
 * encoders; `stop_all` kills both kinds at once. Both ask the watched jobs to stop in the same
 * locked section that reads the recorded children, so a child of a watched job is either seen by
 * the stop or refused by `record_child`.
 */
#include "core/pipeline/active_pipelines.h"

#include "core/pipeline/audio_remux.h"

#include <algorithm>
#include <csignal>
#include <condition_variable>
#include <map>
#include <mutex>

namespace tavro::pipeline {

RunningPipelines::Watch::Watch(RunningPipelines& pipelines, std::shared_ptr<process::JobGroup> group)
    : pipelines_(pipelines), group_(group ? std::move(group) : std::make_shared<process::JobGroup>()) {
  std::lock_guard lock(pipelines_.mutex_);
  pipelines_.watched_.push_back(group_);
}

RunningPipelines::Watch::~Watch() {
  std::lock_guard lock(pipelines_.mutex_);
  auto& watched = pipelines_.watched_;
  // Erases a single entry: when two watches share a group, it was pushed twice and must stay
  // reachable for the other one.
  if (auto it = std::find(watched.begin(), watched.end(), group_); it != watched.end()) watched.erase(it);
}

void RunningPipelines::stop_watched_locked() {
  for (const auto& group : watched_) group->request_stop();
}

ActivePipelinePids RunningPipelines::pids() const {
  std::lock_guard lock(mutex_);
  const RunChildren* latest = nullptr;
  for (const auto& [id, run] : runs_)
    if (!latest || run.order > latest->order) latest = &run;
  ActivePipelinePids out;
  if (latest) {
    if (latest->vspipe) out.vspipe = static_cast<std::uint32_t>(latest->vspipe->pid);
    if (latest->ffmpeg) out.ffmpeg = static_cast<std::uint32_t>(latest->ffmpeg->pid);
  }
  return out;
}

bool RunningPipelines::has_children() const {
  std::lock_guard lock(mutex_);
  return !runs_.empty();
}

bool RunningPipelines::record_child(const std::string& run_id, const process::JobGroup& group, ChildRole role,
                                    const process::ProcessIdentity& child, std::filesystem::path output) {
  std::lock_guard lock(mutex_);
  // Tested under the lock, before the map is touched, so a refused child leaves no empty run
  // behind for `finish_outputs` to wait on.
  if (group.stop_requested()) return false;
  RunChildren& run = runs_[run_id];
  (role == ChildRole::VSPipe ? run.vspipe : run.ffmpeg) = child;
  if (role == ChildRole::FFmpeg) run.output = std::move(output);
  // Renumbered with each child: if run A records (1), then B (2), then A again (3), `pids` reports
  // A.
  run.order = next_order_++;
  return true;
}

void RunningPipelines::clear_children(const std::string& run_id) {
  {
    std::lock_guard lock(mutex_);
    runs_.erase(run_id);
  }
  forgotten_.notify_all();
}

std::vector<std::uint64_t> RunningPipelines::encoder_progress_locked() const {
  // A stopping run's own work only: its encoder's processor time and the files it writes (the
  // output, then the copy the re-mux adds the sound to). Another program of the application busy
  // beside it (a GIF encode, a probe) says nothing of whether this run gets anywhere.
  std::vector<std::uint64_t> progress;
  auto size_of = [&progress](const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = file.empty() ? 0 : std::filesystem::file_size(file, ec);
    // A file that is missing or cannot be read counts as 0, so its later appearance with content
    // shows as a change.
    progress.push_back(ec ? 0 : size);
  };
  for (const auto& [id, run] : runs_) {
    size_of(run.output);
    if (!run.output.empty())
      for (const auto& file : remux_work_files(run.output)) size_of(file);
    // Ticks count only while the start time matches; a reused pid would otherwise report some
    // other process's work as the encoder's. Without a match the value is 0.
    std::uint64_t ticks = 0;
    if (run.ffmpeg)
      if (auto info = process::read_process_info(run.ffmpeg->pid); info && info->start_time == run.ffmpeg->start_time)
        ticks = info->cpu_ticks;
    progress.push_back(ticks);
  }
  return progress;
}

bool RunningPipelines::finish_outputs(std::chrono::milliseconds stall, process::TreeKillReport* ended) {
  std::vector<process::ProcessIdentity> sources;
  std::vector<process::ProcessInfo> outputs;
  {
    std::lock_guard lock(mutex_);
    stop_watched_locked();
    // `outputs` notes which encoders were alive before the sources end, for the report at the
    // bottom; by then their runs may already be forgotten.
    for (const auto& [id, run] : runs_) {
      if (run.vspipe) sources.push_back(*run.vspipe);
      if (run.ffmpeg)
        if (auto info = process::read_process_info(run.ffmpeg->pid); info && info->start_time == run.ffmpeg->start_time)
          outputs.push_back(*info);
    }
  }
  // The kills run without the lock, on copied identities, so runs can record and clear meanwhile.
  for (const auto& source : sources) {
    process::TreeKillReport report = process::kill_process_tree(source);
    if (!ended) continue;
    ended->signalled.insert(ended->signalled.end(), report.signalled.begin(), report.signalled.end());
    ended->failures.insert(ended->failures.end(), report.failures.begin(), report.failures.end());
  }
  bool all = false;
  {
    using Clock = std::chrono::steady_clock;
    // Two quiet halves make up `stall`: with 60 s each lasts 30 s, and the poll of 3 s is cut to
    // 250 ms; with 1 s they last 500 ms, polled every 50 ms.
    const auto quiet_limit = stall / 2;
    const auto poll = std::clamp<std::chrono::milliseconds>(quiet_limit / 10, std::chrono::milliseconds(10),
                                                            std::chrono::milliseconds(250));
    std::unique_lock lock(mutex_);
    std::vector<std::uint64_t> seen = encoder_progress_locked();
    auto last_progress = Clock::now();
    bool interrupted = false;
    // The wait releases the mutex, which lets `clear_children` empty the map. With no runs left it
    // returns true at once.
    while (!(all = forgotten_.wait_for(lock, poll, [&] { return runs_.empty(); }))) {
      // Any difference counts, including a shorter list after one run has been forgotten, so each
      // finished run also restarts the quiet period for the others.
      if (auto now = encoder_progress_locked(); now != seen) {
        seen = std::move(now);
        last_progress = Clock::now();
        continue;
      }
      if (Clock::now() - last_progress < quiet_limit) continue;
      // The second quiet half has passed since SIGINT: give up with `all` false.
      if (interrupted) break;
      // An FFmpeg that stopped making progress after its input ended (a stray writer holding the
      // pipe) is asked to quit as on Ctrl-C: it stops reading and writes its file's end.
      std::vector<process::ProcessIdentity> encoders;
      for (const auto& [id, run] : runs_)
        if (run.ffmpeg) encoders.push_back(*run.ffmpeg);
      // Signalled from a copy, because `runs_` may change while the lock is released.
      lock.unlock();
      for (const auto& encoder : encoders) process::signal_process(encoder, SIGINT);
      lock.lock();
      interrupted = true;
      last_progress = Clock::now();
    }
  }
  if (ended)
    for (const auto& output : outputs) {
      auto now = process::read_process_info(output.pid);
      // Gone, replaced by a process with another start time, or a zombie: each means the encoder
      // noted earlier has ended.
      if (!now || now->start_time != output.start_time || now->state == 'Z') ended->signalled.push_back(output);
    }
  return all;
}

PipelineStopReport RunningPipelines::stop_all() {
  std::vector<process::ProcessIdentity> targets;
  {
    std::lock_guard lock(mutex_);
    stop_watched_locked();
    // FFmpeg first: killed after VSPipe, it could still see the end of its input and finish a
    // short file as if the video were complete.
    for (const auto& [id, run] : runs_)
      if (run.ffmpeg) targets.push_back(*run.ffmpeg);
    for (const auto& [id, run] : runs_)
      if (run.vspipe) targets.push_back(*run.vspipe);
  }
  PipelineStopReport report;
  // Tells of recorded children, not of successful kills: it is true even if every signal failed.
  report.had_children = !targets.empty();
  for (const auto& target : targets) {
    process::TreeKillReport killed = process::kill_process_tree(target);
    report.signalled.insert(report.signalled.end(), killed.signalled.begin(), killed.signalled.end());
    report.failures.insert(report.failures.end(), killed.failures.begin(), killed.failures.end());
  }
  return report;
}

}  // namespace tavro::pipeline
