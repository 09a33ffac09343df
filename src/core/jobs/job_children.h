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

// A job's view of a stop: a stop request (which reaches every watched job) or the job's own
// cancel, both through the job's group (one of its own when it has none).
class JobStopWatch {
 public:
  JobStopWatch(pipeline::RunningPipelines& pipelines, std::shared_ptr<process::JobGroup> group)
      : pipelines_(pipelines), watch_(pipelines, std::move(group)) {}
  pipeline::RunningPipelines& pipelines() const { return pipelines_; }
  const process::JobGroup& group() const { return *watch_.group(); }
  bool stopped() const { return watch_.stopped(); }
  // Throws JobError(prefix + the pipeline's stopped text) after a stop request.
  void check(const std::string& failure_prefix) const;

 private:
  pipeline::RunningPipelines& pipelines_;
  pipeline::RunningPipelines::Watch watch_;
};

// Runs `command` to its end (stdin empty, stdout and stderr collected) as a child of the job
// `run_id`. Throws process::ProcessError when it cannot be started.
process::ChildOutput run_job_child(process::ChildCommand command, const std::string& run_id,
                                   const JobStopWatch& stop);

}  // namespace tavro::jobs
