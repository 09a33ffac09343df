/*
 * Describes a restoration as two steps, one that yields the input path and one that turns that
 * path into a pipeline job, and hands both to run_job together with the run's texts.
 */
#include "core/jobs/restoration_job.h"

#include "core/jobs/engine_label.h"
#include "core/jobs/filter_job_settings.h"
#include "core/jobs/job_skeleton.h"
#include "core/jobs/job_steps.h"

namespace tavro::jobs {

std::filesystem::path restoration_output_file(const types::RestorationRequest& r) {
  return job_output_file(r.input_file, r.output_dir, r.model, r.extension, r.output_filename, "");
}

std::string run_restoration_job(const JobEnvironment& env, const types::RestorationRequest& r) {
  // Both steps hold the request by reference, so they must not outlive this call.
  JobSteps steps;
  steps.prepare_input = [&](const JobRun& run) {
    return gif_converted_input(run, r.input_file, r.engine, "Restoration", r.backend);
  };
  // The input passed in here may be the converted GIF, while the output name still comes from the
  // request's own file.
  steps.build_job = [&](const JobRun&, const std::string& input) {
    engine::PipelineJob job = new_request_job(input, r, engine::JobKind::Restoration, restoration_output_file(r));
    job.engine = label_with_detail(r.engine, r.backend);
    job.model = r.model;
    job.strength = static_cast<float>(r.strength);
    fill_filter_settings(job, r);
    return job;
  };
  return run_job(env,
                 {"Restoration", "Restoration failed: ", "", std::nullopt, r.input_file, std::string(kRestorationComplete)},
                 steps);
}

}  // namespace tavro::jobs
