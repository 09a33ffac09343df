// One effect step of a studio plan: the effect kind and the settings of every kind side by side.
#pragma once

#include "json/record_reader.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::types {

using json::Json;
using U32Pair = std::array<std::uint32_t, 2>;

// One effect step; only `type` is required.
struct StudioPipelineStep {
  std::string type;
  std::optional<std::string> engine;
  std::optional<std::string> model;
  std::optional<std::string> backend;
  std::optional<std::string> scale;
  std::optional<std::uint32_t> interpolation_multiplier;
  std::optional<bool> scene_detection;
  std::optional<bool> ml_scene_detection;
  std::optional<std::string> scene_model;
  std::optional<double> sharpness;
  std::optional<double> line_darken_strength;
  std::optional<double> line_darken_cap;
  std::optional<double> line_darken_thinning;
  std::optional<double> temporal_strength;
  std::optional<double> temporal_radius;
  std::optional<std::string> qtgmc_preset;
  std::optional<bool> qtgmc_tff;
  std::optional<std::string> qtgmc_output_fps;
  std::optional<double> warp_thresh;
  std::optional<double> warp_blur_type;
  std::optional<double> warp_blur;
  std::optional<double> warp_depth;
  std::optional<double> warp_chroma;
  std::optional<std::string> hdr_method;
  std::optional<double> target_peak_nits;
  std::optional<double> exposure;
  std::optional<double> contrast;
  std::optional<double> saturation;
  std::optional<double> highlight_compression;
  std::optional<double> shadow_lift;
  std::optional<double> midtone_gamma;
  std::optional<double> warmth;
  std::optional<bool> preserve_skin;
  std::optional<std::string> ai_model;
  std::optional<double> ai_strength;
  std::optional<double> ai_detail_boost;
  std::optional<std::uint32_t> descale_height;
  std::optional<std::string> descale_kernel;
  std::optional<double> descale_b;
  std::optional<double> descale_c;
  std::optional<std::uint32_t> descale_taps;
  std::optional<std::string> custom_plugin_id;
  std::optional<std::string> custom_plugin_kind;
  std::optional<std::map<std::string, Json>> custom_plugin_params;
  std::optional<std::string> custom_repo_root;
  bool operator==(const StudioPipelineStep&) const = default;
};

StudioPipelineStep read_studio_pipeline_step(const Json& value);
std::optional<std::size_t> match_studio_pipeline_step_field(std::string_view key);

}  // namespace tavro::types

namespace tavro::json {

template <>
struct RecordTraits<types::StudioPipelineStep> {
  static const RecordSpec<types::StudioPipelineStep>& spec();
};

}  // namespace tavro::json
