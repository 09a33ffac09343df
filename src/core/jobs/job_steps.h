// Steps the job bodies share: the application data folder, the output file and its scale suffix,
// a new job with what every request carries, holding an input against prunes, and handing the
// finished job to the pipeline.
#pragma once

#include "core/jobs/job_children.h"
#include "core/jobs/job_environment.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/engine/pipeline_job.h"
#include "core/pipeline/failure_texts.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/run_pipeline_job.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::jobs {

// The host's application data folder; a failure is `failure_prefix` + the host's text.
std::filesystem::path job_app_data_dir(const JobEnvironment& env, const std::string& failure_prefix);

// "_<N>x" with N raised to at least 2.
std::string factor_suffix(std::uint32_t factor);

// The file a job writes: "<output folder>/<name>", the name the page gave or one made of the
// input's name, the model, the scale suffix and the extension. Throws the name checks' PipelineError.
std::filesystem::path job_output_file(const std::string& input_file, const std::string& output_dir,
                                      const std::string& model, const std::string& extension,
                                      const std::optional<std::string>& output_filename, const std::string& suffix);

// The job's preview switch and the two preview settings parsed from the request's texts.
void apply_preview_settings(engine::PipelineJob& job, bool enabled, const std::string& quality,
                            const std::string& hdr_mode);

// A new job of `kind` over the prepared input with what every job request carries: its output
// folder and file, resource limits and live-preview settings.
template <typename Request>
engine::PipelineJob new_request_job(const std::string& input, const Request& r, engine::JobKind kind,
                                    std::filesystem::path output) {
  engine::PipelineJob job = pipeline::new_pipeline_job(input, r.output_dir, kind);
  job.resource_limits = r.resource_limits;
  job.output = std::move(output);
  apply_preview_settings(job, r.preview_enabled, r.preview_quality, r.preview_hdr_mode);
  return job;
}

// Keeps the input file out of every prune while the job runs (an input downloaded into the cache
// ages like any other cached file).
cache_cleanup::PathInUse hold_input(const JobEnvironment& env, const std::string& input_file);

// Runs a job body; when it fails after a stop request, the job answers as stopped
// (`failure_prefix` + the pipeline's stopped text) whatever step the stop broke, with what the run
// kept when its own stopped text says so.
template <typename Body>
std::string answer_stopped_on_failure(const JobStopWatch& stop, const std::string& failure_prefix, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    if (!std::string_view(e.what()).starts_with(failure_prefix + pipeline::kPipelineStoppedText)) stop.check(failure_prefix);
    throw;
  }
}

// Runs the job without a warm runner. A stop request since the job began ends it before the run,
// and a run that fails after one answers as stopped (`failure_prefix` + the pipeline's stopped
// text, with what the run kept when it said so); any other failure is `failure_prefix` + the pipeline's text (JobError).
pipeline::PipelineRunResult run_job_pipeline(const JobEnvironment& env, engine::PipelineJob job,
                                             const JobStopWatch& stop, const std::string& failure_prefix);

// A job's completion text, and when the run could not copy the source's sound, why:
// "Upscaling complete; the sound could not be copied: <cause>".
std::string with_sound_problem(std::string completion, const pipeline::PipelineRunResult& result);

}  // namespace tavro::jobs
