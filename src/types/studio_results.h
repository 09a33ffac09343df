// The results of the studio commands. Millisecond counts come from the process's clocks, whose
// 64-bit nanosecond ticks bound them far below 2^64, and are written as plain integers.
#pragma once

#include "types/record_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::types {

// The phase times of one plan execution, used directly by a run result and as a part of the
// preview timings. A count that is never set goes out as 0, which a reader cannot tell from a
// measured zero.
struct StudioRunTimings {
  std::uint64_t segment_extract_ms = 0;
  std::uint64_t probe_ms = 0;
  std::uint64_t effects_ms = 0;
  std::uint64_t concat_ms = 0;
};

struct StudioPreviewTimings {
  std::uint64_t parse_ms = 0;
  std::uint64_t segment_select_ms = 0;
  std::uint64_t executor_ms = 0;
  std::uint64_t frame_extract_ms = 0;
  std::uint64_t worker_dispatch_ms = 0;
  std::uint64_t inference_only_ms = 0;
  std::uint64_t cold_init_ms = 0;
  // Stored on its own; the writer does not add up the other counts, so whoever fills the struct
  // sets this too.
  std::uint64_t total_ms = 0;
  StudioRunTimings executor;
};

// validate_studio_plan
struct StudioPlanValidationResult {
  // Starts as false, so a check has to set it before a plan counts as valid; an empty reasons list
  // alone does not do that.
  bool valid = false;
  std::vector<std::string> reasons;
  std::vector<std::string> warnings;
};

// run_studio_plan
struct RunStudioPlanResult {
  std::string run_id;
  std::string output_path;
  std::uint64_t segment_count = 0;
  std::uint64_t processed_step_count = 0;
  std::uint64_t render_ms = 0;
  StudioRunTimings timings;
};

// render_studio_preview
struct RenderStudioPreviewResult {
  std::string run_id;
  std::string frame_path;
  std::uint64_t render_ms = 0;
  std::uint64_t processed_step_count = 0;
  bool from_cache = false;
  bool warm_hit = false;
  std::uint64_t worker_reuse_count = 0;
  bool runner_reused = false;
  // Optional, so that having no key differs from having an empty one.
  std::optional<std::string> runner_key;
  std::uint64_t warm_start_ms = 0;
  StudioPreviewTimings timings;
};

// cancel_studio_run
struct CancelStudioRunResult {
  std::string run_id;
  // False until set, so an untouched result reports that nothing was cancelled.
  bool cancelled = false;
};

// The writers only read their argument and return a new object, so a result can be written more
// than once.
OrderedJson write_studio_run_timings(const StudioRunTimings& timings);
OrderedJson write_studio_preview_timings(const StudioPreviewTimings& timings);
OrderedJson write_studio_plan_validation_result(const StudioPlanValidationResult& result);
OrderedJson write_run_studio_plan_result(const RunStudioPlanResult& result);
OrderedJson write_render_studio_preview_result(const RenderStudioPreviewResult& result);
OrderedJson write_cancel_studio_run_result(const CancelStudioRunResult& result);

}  // namespace tavro::types
