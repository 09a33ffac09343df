// The studio timeline plan: segments of source files placed on tracks, each with its effect chain.
#pragma once

#include "types/studio_pipeline_step.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// The source file and the range of it that a segment plays (seconds).
struct StudioPlanSource {
  std::string clip_path;
  std::uint64_t original_index = 0;
  double start_time = 0;
  double end_time = 0;
  bool operator==(const StudioPlanSource&) const = default;
};

// Where a segment lies on the timeline (seconds) and on which track.
struct StudioPlanTimeline {
  double start = 0;
  double end = 0;
  std::string track_id;
  std::int32_t track_order = 0;
  bool operator==(const StudioPlanTimeline&) const = default;
};

// One link of a segment's effect chain.
struct StudioEffectNode {
  std::string id;
  std::optional<std::string> scope;
  std::uint64_t order = 0;
  StudioPipelineStep step;
  bool operator==(const StudioEffectNode&) const = default;
};

// One stretch of a source file on the timeline.
struct StudioPlanSegment {
  std::string id;
  StudioPlanSource source;
  StudioPlanTimeline timeline;
  std::vector<StudioEffectNode> resolved_effects;
  bool operator==(const StudioPlanSegment&) const = default;
};

// The plan document.
struct StudioPlan {
  std::uint32_t version = 0;
  std::string project_id;
  std::optional<std::string> generated_at;
  bool has_adjustment_layers = false;
  std::vector<StudioPlanSegment> segments;
  bool operator==(const StudioPlan&) const = default;
};

StudioPlanSource read_studio_plan_source(const Json& value);
StudioPlanTimeline read_studio_plan_timeline(const Json& value);
StudioEffectNode read_studio_effect_node(const Json& value);
std::vector<StudioEffectNode> read_studio_effect_node_list(const Json& value);
StudioPlanSegment read_studio_plan_segment(const Json& value);
std::vector<StudioPlanSegment> read_studio_plan_segment_list(const Json& value);
std::optional<std::size_t> match_studio_plan_segment_field(std::string_view key);
StudioPlan read_studio_plan(const Json& value);

// Puts each segment's effect chain in ascending `order`; links of equal order keep their list order.
void order_effect_chains(StudioPlan& plan);
std::optional<std::size_t> match_studio_plan_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::StudioPlanSource> {
  static const RecordSpec<types::StudioPlanSource>& spec();
};

template <>
struct RecordTraits<types::StudioPlanTimeline> {
  static const RecordSpec<types::StudioPlanTimeline>& spec();
};

template <>
struct RecordTraits<types::StudioEffectNode> {
  static const RecordSpec<types::StudioEffectNode>& spec();
};

template <>
struct RecordTraits<types::StudioPlanSegment> {
  static const RecordSpec<types::StudioPlanSegment>& spec();
};

template <>
struct RecordTraits<types::StudioPlan> {
  static const RecordSpec<types::StudioPlan>& spec();
};

}  // namespace tavro::json
