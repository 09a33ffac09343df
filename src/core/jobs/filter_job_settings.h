// The effect and restoration jobs run one filter over the source at its own size; both requests
// carry the same encoding settings, and every other setting keeps the new job's defaults (no scene
// model or dedup, scale 1, 512-pixel tiles, the engine switches off, device 0).
#pragma once

#include "core/engine/pipeline_job.h"

namespace tavro::jobs {

// The request's encoding settings copied into the job; the sound comes from the input as the page
// gave it.
template <typename Request>
void fill_filter_settings(engine::PipelineJob& job, const Request& r) {
  job.max_resolution = r.max_resolution;
  job.streams = r.streams;
  job.fp16 = r.fp16;
  job.sdr_to_hdr10 = r.sdr_to_hdr10;
  job.ffmpeg_params = r.ffmpeg_params;
  job.extension = r.extension;
  job.audio_source = r.input_file;
  job.audio_mode = r.audio_mode;
}

}  // namespace tavro::jobs
