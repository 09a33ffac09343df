/*
 * Carries a job from its stop watch through the cache folder and input preparation to the pipeline
 * run, with the caller's steps supplying what differs between jobs.
 */
#include "commands/jobs/job_skeleton.h"

#include "commands/jobs/job_cache_dir.h"
#include "commands/jobs/job_steps.h"

namespace tavro::jobs {

std::string run_job(const JobEnvironment& env, const JobShape& shape, const JobSteps& steps) {
  const JobStopWatch stop(*env.pipelines);
  return answer_stopped_on_failure(stop, shape.failure_prefix, [&] {
    if (env.request_prune) env.request_prune();
    if (steps.announce) steps.announce();
    const auto app_data = job_app_data_dir(env, shape.app_data_failure_prefix);
    const JobCacheDir job_dir(*env.paths_in_use, shared_cache_dir(app_data), shape.label, shape.cache_failure_prefix);
    // This hold and job_dir are named locals so that both last until the pipeline has returned.
    const auto input_held = hold_input(env, shape.input_file);

    const JobRun run{env, stop, job_dir.path(), shape.failure_prefix};
    const std::string input = steps.prepare_input(run);
    run_job_pipeline(env, steps.build_job(run, input), stop, shape.failure_prefix);
    return shape.completion;
  });
}

}  // namespace tavro::jobs
