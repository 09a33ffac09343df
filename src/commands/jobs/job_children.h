// The child processes a job body starts itself while it prepares its input (trimming, subtitle
// extraction, GIF conversion), and the job's view of a stop request.
//
// A preparation child is recorded with the running pipelines' children as soon as it has started,
// so that a stop request ends it like a pipeline child; a stop that came before it was recorded
// ends it at once. Either way the caller sees an unsuccessful exit.
#pragma once

#include "core/pipeline/active_pipelines.h"
#include "platform/process/child_command.h"
#include "platform/process/run_to_completion.h"

#include <string>

namespace tavro::jobs {

// The stop generation at the start of a job.
class JobStopWatch {
 public:
  explicit JobStopWatch(pipeline::RunningPipelines& pipelines)
      : pipelines_(pipelines), token_(pipelines.current_token()) {}
  pipeline::RunningPipelines& pipelines() const { return pipelines_; }
  pipeline::StopToken token() const { return token_; }
  bool stopped() const { return pipelines_.stop_requested_since(token_); }
  // Throws JobError(prefix + the pipeline's stopped text) after a stop request.
  void check(const std::string& failure_prefix) const;

 private:
  pipeline::RunningPipelines& pipelines_;
  pipeline::StopToken token_;
};

// Runs `command` to its end (stdin empty, stdout and stderr collected) as a child of the job
// `run_id`. Throws process::ProcessError when it cannot be started.
process::ChildOutput run_job_child(process::ChildCommand command, const std::string& run_id,
                                   const JobStopWatch& stop);

}  // namespace tavro::jobs
