// Steps the job bodies share: the application data folder, the scale suffix of output names,
// the live-preview settings of a job, holding an input against prunes, and handing the finished
// job to the pipeline.
#pragma once

#include "commands/jobs/job_children.h"
#include "core/jobs/job_environment.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/engine/pipeline_job.h"
#include "core/pipeline/run_pipeline_job.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavro::jobs {

// The host's application data folder; a failure is `failure_prefix` + the host's text.
std::filesystem::path job_app_data_dir(const JobEnvironment& env, const std::string& failure_prefix);

// "_<N>x" with N raised to at least 2.
std::string factor_suffix(std::uint32_t factor);

// The job's preview switch and the two preview settings parsed from the request's texts.
void apply_preview_settings(engine::PipelineJob& job, bool enabled, const std::string& quality,
                            const std::string& hdr_mode);

// Keeps the input file out of every prune while the job runs (an input downloaded into the cache
// ages like any other cached file).
cache_cleanup::PathInUse hold_input(const JobEnvironment& env, const std::string& input_file);

// Runs a job body; when it fails after a stop request, the job answers as stopped
// (`failure_prefix` + the pipeline's stopped text) whatever step the stop broke.
template <typename Body>
std::string answer_stopped_on_failure(const JobStopWatch& stop, const std::string& failure_prefix, Body body) {
  try {
    return body();
  } catch (const std::exception&) {
    stop.check(failure_prefix);
    throw;
  }
}

// Runs the job without a warm runner. A stop request since the job began ends it before the run,
// and a run that fails after one answers as stopped (`failure_prefix` + the pipeline's stopped
// text); any other failure is `failure_prefix` + the pipeline's text (JobError).
pipeline::PipelineRunResult run_job_pipeline(const JobEnvironment& env, engine::PipelineJob job,
                                             const JobStopWatch& stop, const std::string& failure_prefix);

// A job's completion text, and when the run could not copy the source's sound, why:
// "Upscaling complete; the sound could not be copied: <cause>".
std::string with_sound_problem(std::string completion, const pipeline::PipelineRunResult& result);

}  // namespace tavro::jobs
