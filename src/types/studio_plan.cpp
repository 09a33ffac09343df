/*
 * Describes the plan document to the JSON reader as five nested record types, from the plan
 * through its segments down to source, timeline and effect nodes. Each type has a constant key
 * table that its spec() wraps, and the read functions convert a JSON value by type. Reading leaves
 * an effect chain in document order; a caller that needs it by `order` runs order_effect_chains on
 * the finished plan.
 */
#include "types/studio_plan.h"

#include <algorithm>

namespace tavro::types {

namespace {

// originalIndex names json::read_usize as its reader, while the other entries leave the choice to
// the member's type. The effect node's `order` does the same; both are std::uint64_t members.
constexpr json::Field<StudioPlanSource> kStudioPlanSourceFields[] = {
    json::required<&StudioPlanSource::clip_path>("clipPath"),
    json::required<&StudioPlanSource::original_index, &json::read_usize>("originalIndex"),
    json::required<&StudioPlanSource::start_time>("startTime"),
    json::required<&StudioPlanSource::end_time>("endTime"),
};

constexpr json::Field<StudioPlanTimeline> kStudioPlanTimelineFields[] = {
    json::required<&StudioPlanTimeline::start>("start"),
    json::required<&StudioPlanTimeline::end>("end"),
    json::required<&StudioPlanTimeline::track_id>("trackId"),
    json::required<&StudioPlanTimeline::track_order>("trackOrder"),
};

// `step` is itself a record, read by the table of StudioPipelineStep, so the effect settings sit
// one level down, under "step", and not beside "id" and "order".
constexpr json::Field<StudioEffectNode> kStudioEffectNodeFields[] = {
    json::required<&StudioEffectNode::id>("id"),
    json::optional_element<&StudioEffectNode::scope>("scope"),
    json::required<&StudioEffectNode::order, &json::read_usize>("order"),
    json::required<&StudioEffectNode::step>("step"),
};

// resolvedEffects is the one defaulted key here; its member starts as an empty vector, which
// stands for a segment without effects.
constexpr json::Field<StudioPlanSegment> kStudioPlanSegmentFields[] = {
    json::required<&StudioPlanSegment::id>("id"),
    json::required<&StudioPlanSegment::source>("source"),
    json::required<&StudioPlanSegment::timeline>("timeline"),
    json::defaulted<&StudioPlanSegment::resolved_effects>("resolvedEffects"),
};

// The version is only stored: nothing in this reader compares it with a supported number, so a
// caller that cares has to look at it.
constexpr json::Field<StudioPlan> kStudioPlanFields[] = {
    json::required<&StudioPlan::version>("version"),
    json::required<&StudioPlan::project_id>("projectId"),
    json::optional_element<&StudioPlan::generated_at>("generatedAt"),
    json::defaulted<&StudioPlan::has_adjustment_layers>("hasAdjustmentLayers"),
    json::required<&StudioPlan::segments>("segments"),
};

}  // namespace

StudioPlanSource read_studio_plan_source(const Json& value) { return json::read_value<StudioPlanSource>(value); }
StudioPlanTimeline read_studio_plan_timeline(const Json& value) { return json::read_value<StudioPlanTimeline>(value); }
StudioEffectNode read_studio_effect_node(const Json& value) { return json::read_value<StudioEffectNode>(value); }
std::vector<StudioEffectNode> read_studio_effect_node_list(const Json& value) { return json::read_list<StudioEffectNode>(value); }
StudioPlanSegment read_studio_plan_segment(const Json& value) { return json::read_value<StudioPlanSegment>(value); }
std::vector<StudioPlanSegment> read_studio_plan_segment_list(const Json& value) { return json::read_list<StudioPlanSegment>(value); }
// An optional that holds 0 is still a match, so callers test for presence and not for a non-zero
// number.
std::optional<std::size_t> match_studio_plan_segment_field(std::string_view key) {
  return json::match_field(json::RecordTraits<StudioPlanSegment>::spec(), key);
}
StudioPlan read_studio_plan(const Json& value) { return json::read_value<StudioPlan>(value); }
std::optional<std::size_t> match_studio_plan_field(std::string_view key) {
  return json::match_field(json::RecordTraits<StudioPlan>::spec(), key);
}

// Sorts in place and within each segment only; the segments keep their own order. Orders 2, 0, 2,
// 1 become 0, 1, 2, 2, with the first-listed 2 still ahead of the other. An empty chain is left as
// it is.
void order_effect_chains(StudioPlan& plan) {
  // The reference matters, since a copy of the segment would be sorted and dropped. The comparison
  // must stay a strict `<`: with `<=`, equal orders would break the ordering that std::stable_sort
  // requires.
  for (auto& segment : plan.segments)
    std::stable_sort(segment.resolved_effects.begin(), segment.resolved_effects.end(),
                     [](const StudioEffectNode& a, const StudioEffectNode& b) { return a.order < b.order; });
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::StudioPlanSource>& RecordTraits<types::StudioPlanSource>::spec() {
  static const RecordSpec<types::StudioPlanSource> spec{"StudioPlanSource", types::kStudioPlanSourceFields};
  return spec;
}

const RecordSpec<types::StudioPlanTimeline>& RecordTraits<types::StudioPlanTimeline>::spec() {
  static const RecordSpec<types::StudioPlanTimeline> spec{"StudioPlanTimeline", types::kStudioPlanTimelineFields};
  return spec;
}

const RecordSpec<types::StudioEffectNode>& RecordTraits<types::StudioEffectNode>::spec() {
  static const RecordSpec<types::StudioEffectNode> spec{"StudioEffectNode", types::kStudioEffectNodeFields};
  return spec;
}

// The header declares all five specializations, so a record can use the spec of a nested one
// wherever its definition stands. As function-local statics they are built on first use, which
// avoids any dependence on initialization order between source files.
const RecordSpec<types::StudioPlanSegment>& RecordTraits<types::StudioPlanSegment>::spec() {
  static const RecordSpec<types::StudioPlanSegment> spec{"StudioPlanSegment", types::kStudioPlanSegmentFields};
  return spec;
}

const RecordSpec<types::StudioPlan>& RecordTraits<types::StudioPlan>::spec() {
  static const RecordSpec<types::StudioPlan> spec{"StudioPlan", types::kStudioPlanFields};
  return spec;
}

}  // namespace tavro::json
