// Rendering one studio plan into one video file: the segments in timeline order, each cut from its
// source, probed, and run through its effect steps (one pipeline job per step, each reading the
// previous step's file), then joined in order. Progress goes out as "studio-run-stage" events. All
// intermediate files live in a folder of the run under "<app data>/.tavro/cache/studio", removed
// when the run ends whatever the outcome.
//
// A run is cancelled through its control: the flag is read before each segment, before each step
// and before the join, and the cancel also ends the children the run has running, so the run
// fails with "Studio run '<id>' cancelled" at once and leaves no output.
#pragma once

#include "core/jobs/job_environment.h"
#include "core/studio/run_registry.h"
#include "core/studio/source_sound_cache.h"
#include "core/pipeline/warm_runner_pool.h"
#include "types/resource_limits.h"
#include "types/studio_plan.h"
#include "types/studio_requests.h"
#include "types/studio_results.h"

#include "base/json/json_types.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavro::studio {

inline constexpr const char* kDefaultStudioFfmpegParams =
    "-vf scale=ceil(iw/2)*2:ceil(ih/2)*2 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p";

struct StudioRunOptions {
  std::string output_dir;
  std::string ffmpeg_params = kDefaultStudioFfmpegParams;
  std::string extension = "mp4";
  std::optional<std::string> output_filename;
  std::optional<pipeline::WarmRunnerSession> warm_session;
  types::ResourceLimits resource_limits;
  std::uint32_t streams = 1;
  std::uint32_t max_resolution = 0;
  bool fp16 = false;
  // For a preview, which only takes pictures from the output: a single segment's last file becomes
  // the output as it is instead of going through the join. (The sound stays: cut without it, a
  // window at the end of a source can hold one frame fewer.)
  // A preview also leaves out the check that each cut is readable (its size is not used; the step
  // that reads the cut reports a broken one) and the steps' sound (the cut keeps it). Its cut of a
  // few frames is encoded for latency (see extract_studio_segment_clip).
  bool pictures_only = false;
  // Where the sources' sound is remembered across runs; without it every run asks ffprobe.
  SourceSoundCache* source_sound = nullptr;
};

StudioRunOptions studio_run_options(const types::RunStudioPlanRequest& request);

// The optional members of a "studio-run-stage" payload.
struct StageFields {
  std::optional<std::uint64_t> stage_ms, segment_index, segment_count, step_index, step_count;
  std::optional<std::string> step_type, message;
};
// The payload with its keys in order; optional keys without a value are left out.
nlohmann::ordered_json write_studio_run_stage_event(const std::string& run_id, const std::string& stage,
                                                   std::uint64_t elapsed_ms, const StageFields& fields);

// What a run uses besides its plan: the job environment (log, engine host, media tools joined to
// the run's children, pipelines, warm runners), the event sink for "studio-run-stage" and the
// application data folder.
struct StudioRunContext {
  const jobs::JobEnvironment& env;
  std::function<void(const nlohmann::ordered_json&)> emit_stage;
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
};

// Throws std::runtime_error with the run's failure text.
types::RunStudioPlanResult execute_studio_plan(const StudioRunContext& context, const std::string& run_id,
                                               const types::StudioPlan& plan, const StudioRunControl& control,
                                               const StudioRunOptions& options);

// The segments in the order a run renders them: timeline start, then track order (stable).
std::vector<types::StudioPlanSegment> segments_in_run_order(const std::vector<types::StudioPlanSegment>& segments);

// The export's file: "<output folder>/<name>", the name from the first segment's clip (in run
// order) unless the options name it. Throws std::runtime_error for a plan without segments and the
// name checks' PipelineError.
std::filesystem::path studio_output_file(const types::StudioPlan& plan, const StudioRunOptions& options);

}  // namespace tavro::studio
