/*
 * Drives a job body through its fixed course, with the steps supplied by the caller. The stop
 * watch is made first and wraps everything else, so a failure in any later step can be answered as
 * stopped. The cache folder and the input hold are local objects that live until the pipeline has
 * returned, then undo themselves. The completion text is extended when the sound could not be
 * copied.
 */
#include "core/jobs/job_skeleton.h"

#include "core/jobs/job_cache_dir.h"
#include "core/jobs/job_error.h"
#include "core/jobs/job_steps.h"
#include "core/pipeline/job_preflight.h"
#include "platform/same_file.h"

namespace tavro::jobs {

namespace {

// A job writing over a file it reads would destroy that file while it still reads it. Runs that
// keep existing files write beside an existing output instead, so they need no refusal.
void refuse_output_over_input(const JobEnvironment& env, const JobShape& shape, const engine::PipelineJob& job) {
  if (env.keep_existing_outputs) return;
  // Both the request's file and the prepared input are compared: after a GIF conversion job.input
  // lies in the cache folder, yet the output could still land on the original GIF.
  std::vector<std::filesystem::path> inputs{shape.input_file, job.input};
  if (job.audio_source) inputs.emplace_back(*job.audio_source);
  if (auto input = platform::input_at_output(job.output, inputs))
    throw JobError(shape.failure_prefix + platform::output_is_input_text(job.output, *input));
}

}  // namespace

std::string gif_converted_input(const JobRun& run, const std::string& input_file, const std::string& engine,
                                const std::string& label, const std::optional<std::string>& backend) {
  run.check_stop();
  const std::string input = pipeline::convert_gif_for_job(*run.env.tools, run.env.log, input_file, run.cache_dir);
  // Runs after the conversion, so an engine problem is reported only once the input has been
  // converted.
  pipeline::preflight_torch_cuda(*run.env.host, engine, label, backend);
  return input;
}

std::string run_job(const JobEnvironment& env, const JobShape& shape, const JobSteps& steps) {
  const JobStopWatch stop(*env.pipelines, env.group);
  return answer_stopped_on_failure(stop, shape.failure_prefix, [&] {
    if (env.request_prune) env.request_prune();
    if (steps.announce) steps.announce();
    const auto app_data = job_app_data_dir(env, shape.app_data_failure_prefix);
    // Declared before the input hold and the run, so it is destroyed after them; JobRun keeps a
    // reference to its path.
    const JobCacheDir job_dir(*env.paths_in_use, env.run_files, shared_cache_dir(app_data), shape.label, shape.cache_failure_prefix);
    const auto input_held = hold_input(env, shape.input_file);

    const JobRun run{env, stop, job_dir.path(), shape.failure_prefix};
    const std::string input = steps.prepare_input(run);
    engine::PipelineJob job = steps.build_job(run, input);
    // Has to wait for build_job, which sets the output and the sound source, and must come before
    // the pipeline, which writes.
    refuse_output_over_input(env, shape, job);
    return with_sound_problem(shape.completion, run_job_pipeline(env, std::move(job), stop, shape.failure_prefix));
  });
}

}  // namespace tavro::jobs
