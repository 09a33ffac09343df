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

// The value types of the effect catalog's field kinds.
using effect_field_number = double;
using effect_field_integer = std::uint32_t;
using effect_field_boolean = bool;
using effect_field_text = std::string;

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
  // The effect settings: one member per step field of the effect catalog, in catalog order.
#define TAVRO_EFFECT_STEP_FIELD(member, key, step_key, kind) std::optional<effect_field_##kind> member;
#include "types/effect_step_fields.inc"
#undef TAVRO_EFFECT_STEP_FIELD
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
