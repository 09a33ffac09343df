// The keys of studio previews: the segment shown at a timeline time, the source window rendered
// around it, and the hashed texts that name a rendered clip (cache key) and an effect chain
// (effects key, session key).
#pragma once

#include "types/studio_plan.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::studio {

// 32-bit FNV-style hash of the UTF-8 bytes (offset basis 0x811c9dc5, multiplier 0xb319ccb3) as 8
// lower-case hexadecimal digits.
std::string preview_text_hash(std::string_view text);

// The segment visible at `time`: covering it (ends inclusive), lowest track order first, then the
// start nearest to the time, then plan order.
std::optional<types::StudioPlanSegment> find_active_segment(const std::vector<types::StudioPlanSegment>& segments,
                                                            double time);

struct PreviewWindow {
  double source_time = 0;
  double length = 0;
  double start = 0;
  double end = 0;
};
PreviewWindow preview_window(const types::StudioPlanSegment& segment, double timeline_time, double window_seconds);

std::string preview_cache_key(const std::string& project_id, const std::string& clip_path, double start, double end,
                              double length, bool apply_effects);
std::string preview_effects_key(const types::StudioPlanSegment& segment, std::uint32_t max_resolution,
                                bool apply_effects);
// "studio-preview-" + hash("worker-" + effects key).
std::string preview_session_key(const std::string& effects_key);

// The step as compact JSON with all 45 keys, absent values and non-finite numbers as null.
std::string write_studio_pipeline_step(const types::StudioPipelineStep& step);

}  // namespace tavro::studio
