// One processing run end to end: the engine adapter's preparation, script and parameters; the
// parameter file; VSPipe running the script, its Y4M pumped into FFmpeg; waiting, judging the
// outcome, retrying transient backend crashes; the output check and the audio re-mux.
//
// A job body calls it on a blocking-pool thread (the run waits for its children):
//
//   PipelineJob job = new_pipeline_job(input, output, JobKind::Upscaling);
//   job.engine = ...; job.ffmpeg_params = request.ffmpeg_params; job.audio_source = input; ...
//   PipelineServices services{ffmpeg_log_sink(app.events), host, media_tools, running_pipelines, output_reservations, &preview_registry};
//   run_pipeline_job(services, std::move(job));          // throws PipelineError on failure
//
// FFmpeg writes under the partial name (partial_output_path) and the finished file is renamed to
// the output: on success the output exists (the re-mux was attempted where asked; its failure only
// logs); a stopped run leaves its partial output under the partial name.
// Whatever the outcome, the parameter file is removed, the run's children are no longer
// recorded and none of them is left running.
#pragma once

#include "core/engine/pipeline_job.h"
#include "core/pipeline/pipeline_services.h"
#include "core/pipeline/warm_runner_pool.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::pipeline {

// What a finished run reports besides its output.
struct PipelineRunResult {
  // The source's sound was to be copied into the output and could not be (the source gone, the
  // re-mux failed): the cause. The output is complete without it.
  std::optional<std::string> sound_problem;
};

// Throws PipelineError with the complete failure text. A run whose engine hands over clearly fewer
// frames than its input makes fails (short_output_text) and keeps what it wrote as the partial
// output.
PipelineRunResult run_pipeline_job(const PipelineServices& services, engine::PipelineJob job,
                                   std::optional<WarmRunnerSession> session = std::nullopt);

// Where FFmpeg writes while the run goes on: "<stem>.partial<.ext>" beside the output. A finished
// run renames it to the output; a stopped one leaves its readable partial output there.
std::filesystem::path partial_output_path(const std::filesystem::path& output);

// The log line that names a stopped run's partial output.
inline constexpr const char* kPartialOutputLinePrefix = "[tavro] Partial output kept at: ";

// "tmp_<id>.json" in <app data>/.tavro/cache.
std::filesystem::path script_params_path(const std::filesystem::path& app_data_dir, const std::string& job_id);

// TAVRO_PIPELINE_DEBUG: "true" in any case, or exactly "1".
bool pipeline_debug_enabled();

}  // namespace tavro::pipeline
