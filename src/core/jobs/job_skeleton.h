// The one course every processing job body follows: ask for a background prune, resolve the
// application data folder, create the job's cache folder and hold it and the input against
// prunes, prepare the input, build the pipeline job, run the pipeline, and answer the completion
// text. The upscaling, interpolation, effect and restoration bodies give only their own steps.
//
// A failure after a stop request answers as stopped (failure prefix + the pipeline's stopped
// text) whatever step the stop broke; the cache folder is removed whatever the outcome.
#pragma once

#include "core/jobs/job_children.h"
#include "core/jobs/job_environment.h"
#include "core/engine/pipeline_job.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavro::jobs {

// What a body's steps have at hand while the job runs.
struct JobRun {
  const JobEnvironment& env;
  const JobStopWatch& stop;
  // The job's own cache folder.
  const std::filesystem::path& cache_dir;
  const std::string& failure_prefix;

  // Throws JobError(failure prefix + the pipeline's stopped text) after a stop request.
  void check_stop() const { stop.check(failure_prefix); }
};

struct JobShape {
  // The job's name in the cache folder's removal warning ("Upscaling", "Effect" ...).
  std::string label;
  // Before every failure text of the job ("Pipeline failed: ", "Restoration failed: " ...).
  std::string failure_prefix;
  // Before the host's text when the application data folder cannot be resolved.
  std::string app_data_failure_prefix;
  // Before the cause when the shared cache folder cannot be created; none leaves that failure to
  // the job folder's own text.
  std::optional<std::string> cache_failure_prefix;
  // The file the job reads, held against prunes while it runs.
  std::string input_file;
  // Answered when the pipeline succeeded.
  std::string completion;
};

struct JobSteps {
  // Log lines sent before anything else is done; optional.
  std::function<void()> announce;
  // Makes the input the pipeline reads (converted, trimmed ...) and answers its path.
  std::function<std::string(const JobRun&)> prepare_input;
  // The pipeline job for the prepared input.
  std::function<engine::PipelineJob(const JobRun&, const std::string& input)> build_job;
};

// The input step of the jobs that read the source as it is: after a stop check, a GIF input
// converted in the job's cache folder, then the PyTorch preflight of the engine (`label` names the
// job in its failure).
std::string gif_converted_input(const JobRun& run, const std::string& input_file, const std::string& engine,
                                const std::string& label, const std::optional<std::string>& backend);

// Runs the job to its end; throws JobError with the complete failure text.
std::string run_job(const JobEnvironment& env, const JobShape& shape, const JobSteps& steps);

}  // namespace tavro::jobs
