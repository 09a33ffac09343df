#include "types/studio_pipeline_step.h"

namespace tavro::types {

namespace {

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
    json::optional<&StudioPipelineStep::sharpness>("sharpness"),
    json::optional<&StudioPipelineStep::line_darken_strength>("lineDarkenStrength"),
    json::optional<&StudioPipelineStep::line_darken_cap>("lineDarkenCap"),
    json::optional<&StudioPipelineStep::line_darken_thinning>("lineDarkenThinning"),
    json::optional<&StudioPipelineStep::temporal_strength>("temporalStrength"),
    json::optional<&StudioPipelineStep::temporal_radius>("temporalRadius"),
    json::optional<&StudioPipelineStep::qtgmc_preset>("qtgmcPreset"),
    json::optional<&StudioPipelineStep::qtgmc_tff>("qtgmcTff"),
    json::optional<&StudioPipelineStep::qtgmc_output_fps>("qtgmcOutputFps"),
    json::optional<&StudioPipelineStep::warp_thresh>("warpThresh"),
    json::optional<&StudioPipelineStep::warp_blur_type>("warpBlurType"),
    json::optional<&StudioPipelineStep::warp_blur>("warpBlur"),
    json::optional<&StudioPipelineStep::warp_depth>("warpDepth"),
    json::optional<&StudioPipelineStep::warp_chroma>("warpChroma"),
    json::optional<&StudioPipelineStep::hdr_method>("hdrMethod"),
    json::optional<&StudioPipelineStep::target_peak_nits>("targetPeakNits"),
    json::optional<&StudioPipelineStep::exposure>("exposure"),
    json::optional<&StudioPipelineStep::contrast>("contrast"),
    json::optional<&StudioPipelineStep::saturation>("saturation"),
    json::optional<&StudioPipelineStep::highlight_compression>("highlightCompression"),
    json::optional<&StudioPipelineStep::shadow_lift>("shadowLift"),
    json::optional<&StudioPipelineStep::midtone_gamma>("midtoneGamma"),
    json::optional<&StudioPipelineStep::warmth>("warmth"),
    json::optional<&StudioPipelineStep::preserve_skin>("preserveSkin"),
    json::optional<&StudioPipelineStep::ai_model>("aiModel"),
    json::optional<&StudioPipelineStep::ai_strength>("aiStrength"),
    json::optional<&StudioPipelineStep::ai_detail_boost>("aiDetailBoost"),
    json::optional<&StudioPipelineStep::descale_height>("descaleHeight"),
    json::optional<&StudioPipelineStep::descale_kernel>("descaleKernel"),
    json::optional<&StudioPipelineStep::descale_b>("descaleB"),
    json::optional<&StudioPipelineStep::descale_c>("descaleC"),
    json::optional<&StudioPipelineStep::descale_taps>("descaleTaps"),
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
  static const RecordSpec<types::StudioPipelineStep> spec{"StudioPipelineStep", types::kStudioPipelineStepFields};
  return spec;
}

}  // namespace tavro::json
