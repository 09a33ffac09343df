/*
 * Turns a restoration request into the two steps the shared job runner calls: preparing the input
 * and filling in the pipeline job. The output path comes from a function the command layer also
 * calls beforehand, so a file name it changes in the request is the one the job writes.
 */
#include "commands/jobs/restoration_job.h"

#include "core/jobs/engine_label.h"
#include "commands/jobs/job_skeleton.h"
#include "commands/jobs/job_steps.h"
#include "core/pipeline/job_input_checks.h"
#include "core/pipeline/job_preflight.h"
#include "core/pipeline/pipeline_job_factory.h"

namespace tavro::jobs {

std::filesystem::path restoration_output_file(const types::RestorationRequest& r) {
  const std::string name = pipeline::validate_output_filename(r.input_file, r.model, r.extension, r.output_filename, "");
  return pipeline::current_dir_checked(r.output_dir) / name;
}

std::string run_restoration_job(const JobEnvironment& env, const types::RestorationRequest& r) {
  JobSteps steps;
  // Both steps capture their surroundings by reference, which holds because run_job calls them
  // before it returns.
  steps.prepare_input = [&](const JobRun& run) {
    run.check_stop();
    const std::string input = pipeline::convert_gif_for_job(*env.tools, env.log, r.input_file, run.cache_dir);
    pipeline::preflight_torch_cuda(*env.host, r.engine, "Restoration", r.backend);
    return input;
  };
  steps.build_job = [&](const JobRun&, const std::string& input) {
    engine::PipelineJob job = pipeline::new_pipeline_job(input, r.output_dir, engine::JobKind::Restoration);
    job.resource_limits = r.resource_limits;
    // Named from the request's own input file, not from `input`, which can be a converted copy in
    // the job's cache folder.
    job.output = restoration_output_file(r);
    job.engine = label_with_detail(r.engine, r.backend);
    job.model = r.model;
    job.strength = static_cast<float>(r.strength);
    // Every other setting keeps the new job's defaults: no scene model, custom model or dedup, scale 1,
    // 512-pixel tiles, the engine switches off, device 0.
    job.max_resolution = r.max_resolution;
    job.streams = r.streams;
    job.fp16 = r.fp16;
    job.sdr_to_hdr10 = r.sdr_to_hdr10;
    job.ffmpeg_params = r.ffmpeg_params;
    job.extension = r.extension;
    // The request's file again: the sound is taken from the source, not from what prepare_input
    // returned.
    job.audio_source = r.input_file;
    job.audio_mode = r.audio_mode;
    apply_preview_settings(job, r.preview_enabled, r.preview_quality, r.preview_hdr_mode);
    return job;
  };
  return run_job(env,
                 {"Restoration", "Restoration failed: ", "", std::nullopt, r.input_file, std::string(kRestorationComplete)},
                 steps);
}

}  // namespace tavro::jobs
