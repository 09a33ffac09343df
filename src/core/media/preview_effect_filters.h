// The FFmpeg filter chain that gives a still an impression of a list of effects, without running
// any model.
#pragma once

#include "types/media_tool_args.h"

#include <string>
#include <vector>

namespace tavro::media {

inline constexpr const char* kPreviewBaseScale = "scale='min(1280,iw)':-2:flags=fast_bilinear";

// The base scale filter followed by the filters of each step, joined with ",". Unknown types add
// nothing. Never fails.
std::string build_preview_effect_filters(const std::vector<types::PreviewEffectStep>& effects);

}  // namespace tavro::media
