/*
 * Maps the arguments of the four studio commands from JSON to request structs, each through its
 * own key table and spec(). In the three requests that carry a plan it is bound to a plain Json
 * member, so reading a request does not hold the plan against the StudioPlan tables; errors inside
 * it show up only when it is read as a StudioPlan. The run and preview requests also offer a key
 * matcher over the same spec as their table.
 */
#include "types/studio_requests.h"

namespace tavro::types {

namespace {

// Only the plan and the output directory are required. The other members are std::optional, so the
// code that runs the plan can tell an omitted setting from an explicit one: no "streams" differs
// from 0, and no "fp16" differs from false.
constexpr json::Field<RunStudioPlanRequest> kRunStudioPlanRequestFields[] = {
    json::required<&RunStudioPlanRequest::plan>("plan"),
    json::optional<&RunStudioPlanRequest::run_id>("runId"),
    json::required<&RunStudioPlanRequest::output_dir>("outputDir"),
    json::optional<&RunStudioPlanRequest::output_filename>("outputFilename"),
    json::optional<&RunStudioPlanRequest::ffmpeg_params>("ffmpegParams"),
    json::optional<&RunStudioPlanRequest::extension>("extension"),
    json::optional<&RunStudioPlanRequest::streams>("streams"),
    json::optional<&RunStudioPlanRequest::fp16>("fp16"),
    json::optional<&RunStudioPlanRequest::max_resolution>("maxResolution"),
    json::optional<&RunStudioPlanRequest::resource_limits>("resourceLimits"),
};

// Unlike the run request, most settings here are plain members whose fallback is the initializer
// in the struct: a window of 0.1 seconds, effects and warm runner on, and an idle timeout of
// 120000 ms, which is two minutes. Once read, an omitted key looks the same as one sent with that
// value. To change a fallback, edit the struct and not this table.
constexpr json::Field<RenderStudioPreviewRequest> kRenderStudioPreviewRequestFields[] = {
    json::required<&RenderStudioPreviewRequest::plan>("plan"),
    json::optional<&RenderStudioPreviewRequest::run_id>("runId"),
    json::required<&RenderStudioPreviewRequest::timeline_time>("timelineTime"),
    json::defaulted<&RenderStudioPreviewRequest::window_seconds>("windowSeconds"),
    json::defaulted<&RenderStudioPreviewRequest::max_preview_resolution>("maxPreviewResolution"),
    json::defaulted<&RenderStudioPreviewRequest::apply_effects>("applyEffects"),
    json::defaulted<&RenderStudioPreviewRequest::warm_runner_enabled>("warmRunnerEnabled"),
    json::defaulted<&RenderStudioPreviewRequest::warm_runner_idle_timeout_ms>("warmRunnerIdleTimeoutMs"),
};

// The run id is required here, though optional in the run and preview requests, because it is all
// that names the run to stop.
constexpr json::Field<CancelStudioRunRequest> kCancelStudioRunRequestFields[] = {
    json::required<&CancelStudioRunRequest::run_id>("runId"),
};

// The plan travels inside an object, as {"plan": ...}; a bare plan document does not fit this
// table.
constexpr json::Field<StudioPlanValidationRequest> kStudioPlanValidationRequestFields[] = {
    json::required<&StudioPlanValidationRequest::plan>("plan"),
};

}  // namespace

RunStudioPlanRequest read_run_studio_plan_request(const Json& value) { return json::read_value<RunStudioPlanRequest>(value); }
std::optional<std::size_t> match_run_studio_plan_request_field(std::string_view key) {
  return json::match_field(json::RecordTraits<RunStudioPlanRequest>::spec(), key);
}
RenderStudioPreviewRequest read_render_studio_preview_request(const Json& value) { return json::read_value<RenderStudioPreviewRequest>(value); }
std::optional<std::size_t> match_render_studio_preview_request_field(std::string_view key) {
  return json::match_field(json::RecordTraits<RenderStudioPreviewRequest>::spec(), key);
}
CancelStudioRunRequest read_cancel_studio_run_request(const Json& value) { return json::read_value<CancelStudioRunRequest>(value); }
StudioPlanValidationRequest read_studio_plan_validation_request(const Json& value) { return json::read_value<StudioPlanValidationRequest>(value); }

}  // namespace tavro::types

namespace tavro::json {

// The static spec is made once, on the first call, and C++ guards that step when several threads
// arrive together.
const RecordSpec<types::RunStudioPlanRequest>& RecordTraits<types::RunStudioPlanRequest>::spec() {
  static const RecordSpec<types::RunStudioPlanRequest> spec{"RunStudioPlanRequest", types::kRunStudioPlanRequestFields};
  return spec;
}

const RecordSpec<types::RenderStudioPreviewRequest>& RecordTraits<types::RenderStudioPreviewRequest>::spec() {
  static const RecordSpec<types::RenderStudioPreviewRequest> spec{"RenderStudioPreviewRequest", types::kRenderStudioPreviewRequestFields};
  return spec;
}

const RecordSpec<types::CancelStudioRunRequest>& RecordTraits<types::CancelStudioRunRequest>::spec() {
  static const RecordSpec<types::CancelStudioRunRequest> spec{"CancelStudioRunRequest", types::kCancelStudioRunRequestFields};
  return spec;
}

const RecordSpec<types::StudioPlanValidationRequest>& RecordTraits<types::StudioPlanValidationRequest>::spec() {
  static const RecordSpec<types::StudioPlanValidationRequest> spec{"StudioPlanValidationRequest", types::kStudioPlanValidationRequestFields};
  return spec;
}

}  // namespace tavro::json
