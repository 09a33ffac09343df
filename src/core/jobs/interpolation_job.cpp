/*
 * Gives run_job the steps that are particular to interpolation: the log lines, the input
 * preparation and the building of the job, which run in that order. The path returned by the
 * preparation becomes both the pipeline's input and its sound source. The output path is worked
 * out separately from the request, so a converted input does not change the file's name.
 */
#include "core/jobs/interpolation_job.h"

#include "core/jobs/engine_label.h"
#include "core/jobs/job_skeleton.h"
#include "core/jobs/job_steps.h"
#include "core/pipeline/job_input_checks.h"
#include "json/value_text.h"

#include <algorithm>

namespace tavro::jobs {

// An absent text and a present but empty one stay distinguishable in the log, since the latter is
// still wrapped in Some(...).
std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + json::quote_string(*text) + ")" : "None";
}

void fill_interpolation_job(engine::PipelineJob& job, const types::CainTrtRequest& r) {
  job.engine = label_with_detail(r.engine, r.backend);
  job.model = r.model;
  job.scene_model = r.scene_model;
  job.dedup_mode = r.dedup_mode;
  job.dedup_threshold = r.dedup_threshold;
  // With sensitivity off the strength stays unset, whatever number sensitivity_value carries.
  job.strength = r.sensitivity ? std::optional<float>(r.sensitivity_value) : std::nullopt;
  // A factor of 0 or 1 is raised to 2, the same floor that factor_suffix uses, so a generated name
  // ending in "_2x" matches the factor that is run.
  job.scale = std::max<std::uint32_t>(r.multi, 2);
  job.tile_width = r.tile_width;
  job.tile_height = r.tile_height;
  job.max_resolution = r.max_resolution;
  job.streams = r.streams;
  job.fp16 = r.fp16;
  job.tiling = r.tiling;
  job.scene_detection = r.scene_detection;
  job.frameskip = r.frameskip;
  job.rife_tta = r.rife_tta;
  job.rife_uhd = r.rife_uhd;
  job.ml_scene_detection = r.ml_scene_detection;
  job.loop_interpolation = r.loop_interpolation;
  job.sdr_to_hdr10 = r.sdr_to_hdr10;
  job.ffmpeg_params = r.ffmpeg_params;
  // Must stay the same as the extension passed in interpolation_output_file, which makes the
  // actual path.
  job.extension = "mp4";
  job.audio_mode = r.audio_mode;
  job.resource_limits = r.resource_limits;
}

std::filesystem::path interpolation_output_file(const types::CainTrtRequest& r) {
  return job_output_file(r.input_file, r.output_dir, r.model, "mp4", r.output_filename, factor_suffix(r.multi));
}

std::string run_interpolation_job(const JobEnvironment& env, const types::CainTrtRequest& r) {
  // The steps capture env and r by reference, which holds because run_job calls them before it
  // returns.
  JobSteps steps;
  steps.announce = [&] {
    env.send("[DEBUG] ========== INTERPOLATION JOB START ==========");
    env.send("[DEBUG] Request input_file: " + r.input_file);
    env.send("[DEBUG] Request output_dir: " + r.output_dir);
    env.send("[DEBUG] Request output_filename: " + debug_optional(r.output_filename));
    env.send("[DEBUG] Request model: " + r.model);
    env.send("[DEBUG] Request engine: " + r.engine);
    env.send("[DEBUG] Request backend: " + debug_optional(r.backend));
  };
  steps.prepare_input = [&](const JobRun& run) {
    const std::string input = gif_converted_input(run, r.input_file, r.engine, "Interpolation", r.backend);
    // Checked on the converted file, since that is what the pipeline reads; interpolation needs a
    // pair of frames to work between.
    pipeline::ensure_min_source_frames(*env.tools, input, 2, "Interpolation");
    return input;
  };
  steps.build_job = [&](const JobRun&, const std::string& input) {
    engine::PipelineJob job =
        new_request_job(input, r, engine::JobKind::Interpolation, interpolation_output_file(r));
    fill_interpolation_job(job, r);
    job.audio_source = input;
    return job;
  };
  return run_job(env,
                 {"Interpolation", "Interpolation failed: ", "", std::nullopt, r.input_file,
                  std::string(kInterpolationComplete)},
                 steps);
}

}  // namespace tavro::jobs
