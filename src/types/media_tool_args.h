// Elements of the list arguments "effects" of extract_processed_preview_frame and "segments" of
// extract_and_concat_segments.
#pragma once

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// One effect of a preview frame's filter chain.
struct PreviewEffectStep {
  std::string type;
  std::optional<std::string> scale;
  std::optional<double> sharpness;
  std::optional<double> line_darken_strength;
  std::optional<double> temporal_strength;
  std::optional<std::uint32_t> descale_height;
  bool operator==(const PreviewEffectStep&) const = default;
};

// A time range of a source clip.
struct VideoSegment {
  double start_time = 0;
  double end_time = 0;
  std::uint64_t original_index = 0;
  std::string clip_path;
  bool operator==(const VideoSegment&) const = default;
};

PreviewEffectStep read_preview_effect_step(const Json& value);
std::vector<PreviewEffectStep> read_preview_effect_step_list(const Json& value);
std::optional<std::size_t> match_preview_effect_step_field(std::string_view key);
VideoSegment read_video_segment(const Json& value);
std::vector<VideoSegment> read_video_segment_list(const Json& value);
std::optional<std::size_t> match_video_segment_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::PreviewEffectStep> {
  static const RecordSpec<types::PreviewEffectStep>& spec();
};

template <>
struct RecordTraits<types::VideoSegment> {
  static const RecordSpec<types::VideoSegment>& spec();
};

}  // namespace tavro::json
