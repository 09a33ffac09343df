/*
 * Runs an upscale through run_job with three steps: an announcement, the input preparation and the
 * building of the job. Preparation hands one path along, from the requested file to a converted
 * GIF to a trimmed clip, and the last of these becomes the job's input. The local audio_source
 * links the steps: preparation may change it and job building reads it, so preparation has to come
 * first.
 */
#include "core/jobs/upscaling_job.h"

#include "core/jobs/engine_label.h"
#include "core/jobs/input_preparation.h"
#include "core/jobs/job_error.h"
#include "core/jobs/job_skeleton.h"
#include "core/jobs/job_steps.h"
#include "core/pipeline/job_input_checks.h"
#include "core/pipeline/job_preflight.h"
#include "core/pipeline/media_streams.h"

namespace tavro::jobs {

void fill_upscaling_job(engine::PipelineJob& job, const types::UpscalingRequest& r) {
  job.engine = label_with_detail(r.engine, r.backend);
  job.model = r.model;
  job.custom_payload = r.custom_model;
  job.scale = r.scale;
  job.tile_width = r.tile_width;
  job.tile_height = r.tile_height;
  job.max_resolution = r.max_resolution;
  job.streams = r.streams;
  job.device_id = r.device_id;
  job.fp16 = r.fp16;
  job.tiling = r.tiling;
  job.frameskip = r.frameskip;
  job.experimental_spandrel_direct = r.experimental_spandrel_direct;
  job.sdr_to_hdr10 = r.sdr_to_hdr10;
  job.ffmpeg_params = r.ffmpeg_params;
  job.extension = r.extension;
  job.audio_mode = r.audio_mode;
  job.resource_limits = r.resource_limits;
}

std::filesystem::path upscaling_output_file(const types::UpscalingRequest& r) {
  return job_output_file(r.input_file, r.output_dir, r.model, r.extension, r.file_out, factor_suffix(r.scale));
}

std::string run_upscaling_job(const JobEnvironment& env, const types::UpscalingRequest& r) {
  // The cut keeps its own sound, so the re-mux takes the audio from it rather than from the start
  // of the untrimmed source.
  std::string audio_source = r.input_file;
  JobSteps steps;
  steps.announce = [&] { env.send("[tavro] Starting modular upscaling job..."); };
  steps.prepare_input = [&](const JobRun& run) {
    std::string input = r.input_file;
    // Conversion comes first because the subtitle and trim steps work on the path it returns.
    if (has_lowercase_gif_extension(input)) {
      run.check_stop();
      input = convert_gif_in_job_folder(env, input, run.cache_dir, run.stop);
    }
    // Stops are checked between the long steps. If the header below cannot be read, the extraction
    // is still tried, since subtitles cannot be ruled out.
    run.check_stop();
    // An input whose header lists no subtitle stream has none to copy out.
    if (auto kinds = pipeline::read_stream_kinds(input); !kinds || kinds->subtitle)
      extract_subtitles(env, input, run.cache_dir, run.stop);
    // Trimming follows the extraction, so the subtitles are taken from the untrimmed input.
    if (r.trim_timestamps) {
      run.check_stop();
      input = trim_in_job_folder(env, input, *r.trim_timestamps, run.cache_dir, run.stop);
      audio_source = input;
    }
    pipeline::preflight_torch_cuda(*env.host, r.engine, "Upscaling", r.backend);
    // The limits are checked against the size the request states, not one read from the prepared
    // file.
    try {
      pipeline::check_upscale_limits(r.dimensions[0], r.dimensions[1], r.scale);
    } catch (const std::exception& e) {
      throw JobError(std::string("Upscaling configuration rejected: ") + e.what());
    }
    return input;
  };
  steps.build_job = [&](const JobRun&, const std::string& input) {
    engine::PipelineJob job = new_request_job(input, r, engine::JobKind::Upscaling, upscaling_output_file(r));
    fill_upscaling_job(job, r);
    // Captured by reference, so this sees the trimmed clip when there is one; otherwise it is the
    // requested file, even if a GIF was converted.
    job.audio_source = audio_source;
    return job;
  };
  return run_job(env,
                 {"Upscaling", "Pipeline failed: ", "Failed to resolve app data dir: ", "Failed to create cache dir: ",
                  r.input_file, std::string(kUpscalingComplete)},
                 steps);
}

}  // namespace tavro::jobs
