/*
 * Holds the steps that job bodies have in common, from naming the output to running the pipeline.
 * Most of the care goes into failure texts: exceptions from the host and the pipeline become
 * JobErrors carrying the job's prefix, and a stop request takes precedence over whatever error it
 * caused. The stopped text made here begins with the prefix that answer_stopped_on_failure looks
 * for, so that wrapper passes it on unchanged.
 */
#include "core/jobs/job_steps.h"

#include "core/pipeline/failure_texts.h"

#include "core/jobs/job_error.h"
#include "core/pipeline/job_input_checks.h"
#include "core/pipeline/pipeline_job_factory.h"
#include "core/pipeline/run_pipeline_job.h"

#include <algorithm>
#include <system_error>

namespace tavro::jobs {

namespace fs = std::filesystem;

fs::path job_app_data_dir(const JobEnvironment& env, const std::string& failure_prefix) {
  try {
    return env.host->app_data_dir();
  } catch (const std::exception& e) {
    throw JobError(failure_prefix + e.what());
  }
}

std::string with_sound_problem(std::string completion, const pipeline::PipelineRunResult& result) {
  if (result.sound_problem) completion += "; the sound could not be copied: " + *result.sound_problem;
  return completion;
}

// Factors 0, 1 and 2 all give "_2x", and 4 gives "_4x".
std::string factor_suffix(std::uint32_t factor) { return "_" + std::to_string(std::max<std::uint32_t>(factor, 2)) + "x"; }

fs::path job_output_file(const std::string& input_file, const std::string& output_dir, const std::string& model,
                         const std::string& extension, const std::optional<std::string>& output_filename,
                         const std::string& suffix) {
  // The name is checked before the folder, so when both are bad the name's error is the one
  // reported.
  const std::string name = pipeline::validate_output_filename(input_file, model, extension, output_filename, suffix);
  return pipeline::current_dir_checked(output_dir) / name;
}

void apply_preview_settings(engine::PipelineJob& job, bool enabled, const std::string& quality,
                            const std::string& hdr_mode) {
  job.preview_enabled = enabled;
  job.preview_quality = pipeline::parse_preview_quality(quality);
  job.preview_hdr_mode = pipeline::parse_hdr_preview_mode(hdr_mode);
}

cache_cleanup::PathInUse hold_input(const JobEnvironment& env, const std::string& input_file) {
  std::error_code ec;
  // Making the path absolute does not need the file to exist, so a missing input is not reported
  // here. If it fails, the path is held as it was given.
  fs::path absolute = fs::absolute(fs::path(input_file), ec);
  return cache_cleanup::PathInUse(*env.paths_in_use, ec ? fs::path(input_file) : absolute);
}

pipeline::PipelineRunResult run_job_pipeline(const JobEnvironment& env, engine::PipelineJob job,
                                             const JobStopWatch& stop, const std::string& failure_prefix) {
  // Catches a stop that arrived while the input was being prepared, before the pipeline starts.
  stop.check(failure_prefix);
  try {
    return pipeline::run_pipeline_job(env.pipeline_services(), std::move(job));
  } catch (const std::exception& e) {
    // A view into the exception's own text, valid only inside this handler; it is copied into a
    // string before each throw.
    const std::string_view cause = e.what();
    // Children ended by a stop fail in many ways; the job answers as stopped, with what the run
    // kept when it said so.
    if (stop.stopped() && cause.starts_with(pipeline::kPipelineStoppedText)) throw JobError(failure_prefix + std::string(cause));
    // Reached after a stop only when the cause does not begin with the stopped text: the unrelated
    // error is then replaced by the plain stopped text. Without a stop this returns and the real
    // cause is reported below.
    stop.check(failure_prefix);
    // The pipeline's own texts already begin with "Pipeline failed"; the prefix is not doubled.
    const std::string_view bare = std::string_view(failure_prefix).substr(0, failure_prefix.find(':'));
    // With the prefix "Pipeline failed: " the bare form is "Pipeline failed", so a cause that
    // begins with it is thrown as it is. With "Interpolation failed: " the same cause does not
    // match and gets the prefix in front.
    if (!bare.empty() && cause.starts_with(bare)) throw JobError(std::string(cause));
    throw JobError(failure_prefix + std::string(cause));
  }
}

}  // namespace tavro::jobs
