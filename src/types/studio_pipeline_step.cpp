/*
 * Ties the JSON keys of one effect step to the members of StudioPipelineStep. A constant table
 * pairs key and member, spec() wraps that table, and match_studio_pipeline_step_field looks a key
 * up through the same spec, so a new setting needs its entry in one table only.
 */
#include "types/studio_pipeline_step.h"

namespace tavro::types {

namespace {

// The effect settings come from the include list that also declares them in the struct: there the
// macro uses member and kind, here member and key. One line added to that list therefore yields
// both the member and its entry. The macro has to be defined before the include.
constexpr json::Field<StudioPipelineStep> kStudioPipelineStepFields[] = {
    json::required<&StudioPipelineStep::type>("type"),
    json::optional<&StudioPipelineStep::engine>("engine"),
    json::optional<&StudioPipelineStep::model>("model"),
    json::optional<&StudioPipelineStep::backend>("backend"),
    json::optional<&StudioPipelineStep::scale>("scale"),
    json::optional<&StudioPipelineStep::interpolation_multiplier>("interpolationMultiplier"),
    json::optional<&StudioPipelineStep::scene_detection>("sceneDetection"),
    json::optional<&StudioPipelineStep::ml_scene_detection>("mlSceneDetection"),
    json::optional<&StudioPipelineStep::scene_model>("sceneModel"),
#define TAVRO_EFFECT_STEP_FIELD(member, key, step_key, kind) json::optional<&StudioPipelineStep::member>(key),
#include "types/effect_step_fields.inc"
#undef TAVRO_EFFECT_STEP_FIELD
    json::optional<&StudioPipelineStep::custom_plugin_id>("customPluginId"),
    json::optional<&StudioPipelineStep::custom_plugin_kind>("customPluginKind"),
    json::optional<&StudioPipelineStep::custom_plugin_params>("customPluginParams"),
    json::optional<&StudioPipelineStep::custom_repo_root>("customRepoRoot"),
};

}  // namespace

StudioPipelineStep read_studio_pipeline_step(const Json& value) { return json::read_value<StudioPipelineStep>(value); }
std::optional<std::size_t> match_studio_pipeline_step_field(std::string_view key) {
  return json::match_field(json::RecordTraits<StudioPipelineStep>::spec(), key);
}

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::StudioPipelineStep>& RecordTraits<types::StudioPipelineStep>::spec() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const RecordSpec<types::StudioPipelineStep> spec{"StudioPipelineStep", types::kStudioPipelineStepFields};
  return spec;
}

}  // namespace tavro::json
