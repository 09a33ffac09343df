// The argument "request" of run_studio_plan, render_studio_preview, cancel_studio_run and
// validate_studio_plan. The plan stays a generic value; the studio reads it as a StudioPlan.
#pragma once

#include "types/resource_limits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// Render a whole plan into one file.
struct RunStudioPlanRequest {
  Json plan;
  std::optional<std::string> run_id;
  std::string output_dir;
  std::optional<std::string> output_filename;
  std::optional<std::string> ffmpeg_params;
  std::optional<std::string> extension;
  std::optional<std::uint32_t> streams;
  std::optional<bool> fp16;
  std::optional<std::uint32_t> max_resolution;
  std::optional<ResourceLimits> resource_limits;
  bool operator==(const RunStudioPlanRequest&) const = default;
};

// Render one processed preview frame of a plan.
struct RenderStudioPreviewRequest {
  Json plan;
  std::optional<std::string> run_id;
  double timeline_time = 0;
  double window_seconds = 0.1;
  std::uint32_t max_preview_resolution = 0;
  bool apply_effects = true;
  bool warm_runner_enabled = true;
  std::uint64_t warm_runner_idle_timeout_ms = 120000;
  bool operator==(const RenderStudioPreviewRequest&) const = default;
};

// Stop a studio run or preview run.
struct CancelStudioRunRequest {
  std::string run_id;
  bool operator==(const CancelStudioRunRequest&) const = default;
};

// Check a plan.
struct StudioPlanValidationRequest {
  Json plan;
  bool operator==(const StudioPlanValidationRequest&) const = default;
};

RunStudioPlanRequest read_run_studio_plan_request(const Json& value);
std::optional<std::size_t> match_run_studio_plan_request_field(std::string_view key);
RenderStudioPreviewRequest read_render_studio_preview_request(const Json& value);
std::optional<std::size_t> match_render_studio_preview_request_field(std::string_view key);
CancelStudioRunRequest read_cancel_studio_run_request(const Json& value);
StudioPlanValidationRequest read_studio_plan_validation_request(const Json& value);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::RunStudioPlanRequest> {
  static const RecordSpec<types::RunStudioPlanRequest>& spec();
};

template <>
struct RecordTraits<types::RenderStudioPreviewRequest> {
  static const RecordSpec<types::RenderStudioPreviewRequest>& spec();
};

template <>
struct RecordTraits<types::CancelStudioRunRequest> {
  static const RecordSpec<types::CancelStudioRunRequest>& spec();
};

template <>
struct RecordTraits<types::StudioPlanValidationRequest> {
  static const RecordSpec<types::StudioPlanValidationRequest>& spec();
};

}  // namespace tavro::json
