// The record of running pipeline children, read by the stop request and the exit handling, and the
// jobs a stop request reaches. The application context owns one; the job bodies and the pipeline
// reach it through their services.
//
// Every run records each child as soon as it has started, under its run id, so that a stop ends
// the children of every running pipeline (not only of the last one started). A run is watched
// from its start through its job's group (the job's cancel token): a stop asks every watched job
// to stop, so that a run that started before it starts no further child and no retry, and a run
// waiting before a retry wakes at once. A cancel of one job is a stop of that job alone.
#pragma once

#include "platform/process/job_group.h"
#include "platform/process/process_tree.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::pipeline {

// The VSPipe and FFmpeg process ids of the run that recorded children last.
struct ActivePipelinePids {
  std::optional<std::uint32_t> vspipe;
  std::optional<std::uint32_t> ffmpeg;
  bool operator==(const ActivePipelinePids&) const = default;
};

enum class ChildRole { VSPipe, FFmpeg };

struct PipelineStopReport {
  // Every process that was signalled: the recorded children and their descendants.
  std::vector<process::ProcessInfo> signalled;
  // "NAME (PID: N): error" for each process that could not be signalled.
  std::vector<std::string> failures;
  // Whether any child was recorded when the stop came.
  bool had_children = false;
};

class RunningPipelines {
 public:
  RunningPipelines() = default;
  RunningPipelines(const RunningPipelines&) = delete;
  RunningPipelines& operator=(const RunningPipelines&) = delete;

  // A job watched from its start to its end: a stop request reaches it through its group. Without
  // a group the run gets one of its own, which only a stop request ends.
  class Watch {
   public:
    Watch(RunningPipelines& pipelines, std::shared_ptr<process::JobGroup> group);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    const std::shared_ptr<process::JobGroup>& group() const { return group_; }
    bool stopped() const { return group_->stop_requested(); }

   private:
    RunningPipelines& pipelines_;
    std::shared_ptr<process::JobGroup> group_;
  };

  ActivePipelinePids pids() const;
  // Whether any run has a child recorded.
  bool has_children() const;

  // Records a started child of the run `run_id` of the job `group`; an FFmpeg with the file it
  // writes. Answers false, recording nothing, when the job was asked to stop: the caller then ends
  // the child itself.
  bool record_child(const std::string& run_id, const process::JobGroup& group, ChildRole role,
                    const process::ProcessIdentity& child, std::filesystem::path output = {});
  // Forgets the run's children (the end of every run, whatever its outcome).
  void clear_children(const std::string& run_id);

  // The gentle first half of a stop: asks every watched job to stop and ends every recorded VSPipe
  // with its descendants, so that each FFmpeg sees the end of its input and finishes its file (the
  // partial output stays readable, with its audio added); then waits for every run to forget its
  // children for as long as they make progress (a run's encoder uses processor time, or its output
  // or the re-mux's copy of it grows; other programs of this process do not count): a slow
  // encoder flushing its last frames gets the time it needs. After half of
  // `stall` without progress every FFmpeg still running gets SIGINT (its own graceful quit); after
  // another half without progress the wait gives up. True when all runs ended; the caller ends
  // whatever is left. `ended`, when given, receives what this ended: each VSPipe tree, and each
  // FFmpeg that finished during the wait.
  bool finish_outputs(std::chrono::milliseconds stall, process::TreeKillReport* ended = nullptr);

  // The stop request's part of the pipeline: asks every watched job to stop, then ends every
  // recorded child together with its descendants (SIGKILL), the FFmpeg children before the VSPipe
  // ones. Safe to call from any thread, any number of times.
  PipelineStopReport stop_all();

 private:
  struct RunChildren {
    std::optional<process::ProcessIdentity> vspipe;
    std::optional<process::ProcessIdentity> ffmpeg;
    std::filesystem::path output;  // the file the FFmpeg writes
    std::uint64_t order = 0;  // when the run last recorded a child
  };
  // Asks every watched job to stop; called with the lock held.
  void stop_watched_locked();
  // What changes while the runs finish their files: each run's output sizes and its encoder's
  // processor time; called with the lock held.
  std::vector<std::uint64_t> encoder_progress_locked() const;

  mutable std::mutex mutex_;
  std::condition_variable forgotten_;
  std::uint64_t next_order_ = 1;
  std::map<std::string, RunChildren> runs_;
  std::vector<std::shared_ptr<process::JobGroup>> watched_;
};

}  // namespace tavro::pipeline
