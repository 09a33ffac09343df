/*
 * Turns JSON list arguments of two media commands into typed effect steps and clip segments. For
 * each type, the single-value reader, the list reader and the key lookup depend on one field
 * table, reached through RecordTraits, so a key added to the table is known to all three.
 */
#include "types/media_tool_args.h"

namespace tavro::types {

namespace {

// Only "type" is required. A parameter left out stays an empty optional, which keeps "not given"
// distinct from a given 0. The type is taken as plain text and not compared with a list of known
// effects.
constexpr json::Field<PreviewEffectStep> kPreviewEffectStepFields[] = {
    json::required<&PreviewEffectStep::type>("type"),
    json::optional<&PreviewEffectStep::scale>("scale"),
    json::optional<&PreviewEffectStep::sharpness>("sharpness"),
    json::optional<&PreviewEffectStep::line_darken_strength>("lineDarkenStrength"),
    json::optional<&PreviewEffectStep::temporal_strength>("temporalStrength"),
    json::optional<&PreviewEffectStep::descale_height>("descaleHeight"),
};

// The index names its own reader, read_usize, while the other members use the one for their type.
// Start and end are read independently, so this table sets no order between them.
constexpr json::Field<VideoSegment> kVideoSegmentFields[] = {
    json::required<&VideoSegment::start_time>("startTime"),
    json::required<&VideoSegment::end_time>("endTime"),
    json::required<&VideoSegment::original_index, &json::read_usize>("originalIndex"),
    json::required<&VideoSegment::clip_path>("clipPath"),
};

}  // namespace

PreviewEffectStep read_preview_effect_step(const Json& value) { return json::read_value<PreviewEffectStep>(value); }
std::vector<PreviewEffectStep> read_preview_effect_step_list(const Json& value) { return json::read_list<PreviewEffectStep>(value); }
// Looks the key up without reading a value; an empty result means no field matched.
std::optional<std::size_t> match_preview_effect_step_field(std::string_view key) {
  return json::match_field(json::RecordTraits<PreviewEffectStep>::spec(), key);
}
VideoSegment read_video_segment(const Json& value) { return json::read_value<VideoSegment>(value); }
std::vector<VideoSegment> read_video_segment_list(const Json& value) { return json::read_list<VideoSegment>(value); }
std::optional<std::size_t> match_video_segment_field(std::string_view key) {
  return json::match_field(json::RecordTraits<VideoSegment>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::PreviewEffectStep>& RecordTraits<types::PreviewEffectStep>::spec() {
  static const RecordSpec<types::PreviewEffectStep> spec{"PreviewEffectStep", types::kPreviewEffectStepFields};
  return spec;
}

const RecordSpec<types::VideoSegment>& RecordTraits<types::VideoSegment>::spec() {
  static const RecordSpec<types::VideoSegment> spec{"VideoSegment", types::kVideoSegmentFields};
  return spec;
}

}  // namespace tavro::json
