// The record of running pipeline children, read by the stop request and the exit handling, and the
// stop signal that keeps a stopped run from starting anything new. The application context owns
// one; the job bodies and the pipeline reach it through their services.
//
// Every run records each child as soon as it has started, under its run id, so that a stop ends
// the children of every running pipeline (not only of the last one started). A stop also moves
// the stop generation on: a run that started before it starts no further child and no retry,
// and a run waiting before a retry wakes at once.
#pragma once

#include "platform/process/process_tree.h"

#include <chrono>
#include <condition_variable>
#include <map>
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

// The stop generation a run compares against; read it when the run starts.
using StopToken = std::uint64_t;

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

  ActivePipelinePids pids() const;
  // Whether any run has a child recorded.
  bool has_children() const;

  StopToken current_token() const;
  bool stop_requested_since(StopToken token) const;

  // Records a started child of the run `run_id`. Answers false, recording nothing, when a stop
  // came after `token`: the caller then ends the child itself.
  bool record_child(const std::string& run_id, StopToken token, ChildRole role, const process::ProcessIdentity& child);
  // Forgets the run's children (the end of every run, whatever its outcome).
  void clear_children(const std::string& run_id);

  // Waits up to `duration`; true when a stop after `token` ended the wait early.
  bool wait_unless_stopped(StopToken token, std::chrono::milliseconds duration);

  // The gentle first half of a stop: moves the stop generation on and ends every recorded VSPipe
  // with its descendants, so that each FFmpeg sees the end of its input and finishes its file (the
  // partial output stays readable, with its audio added); then waits up to `grace` for every run
  // to forget its children, sending SIGINT (FFmpeg's own graceful quit) to every FFmpeg still
  // running half-way through. True when all did; the caller ends whatever is left. `ended`, when
  // given, receives what this ended: each VSPipe tree, and each FFmpeg that finished within the
  // grace.
  bool finish_outputs(std::chrono::milliseconds grace, process::TreeKillReport* ended = nullptr);

  // The stop request's part of the pipeline: moves the stop generation on, then ends every
  // recorded child together with its descendants (SIGKILL), the FFmpeg children before the VSPipe
  // ones. Safe to call from any thread, any number of times.
  PipelineStopReport stop_all();

 private:
  struct RunChildren {
    std::optional<process::ProcessIdentity> vspipe;
    std::optional<process::ProcessIdentity> ffmpeg;
    std::uint64_t order = 0;  // when the run last recorded a child
  };
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::condition_variable forgotten_;
  StopToken generation_ = 0;
  std::uint64_t next_order_ = 1;
  std::map<std::string, RunChildren> runs_;
};

}  // namespace tavro::pipeline
