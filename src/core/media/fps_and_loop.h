// Rewriting a finished output: capping its frame rate, and looping a short one up to a minimum
// length. Neither ever makes an output worse than its source: a source already at or below the
// cap keeps its rate, and a source already as long as the minimum keeps its length; such a source
// is copied to the output unchanged.
#pragma once

#include "core/media/media_host.h"

#include <cstdint>
#include <string>

namespace tavro::media {

// Answers `output_path` unchanged; throws MediaError "FPS cap failed: ...".
std::string cap_output_fps(const MediaHost* app, const std::string& input_path, const std::string& output_path,
                           std::uint32_t max_fps);

// Answers `output_path` unchanged; throws MediaError "Loop to duration failed: ...".
std::string loop_to_duration(const MediaHost* app, const std::string& input_path, const std::string& output_path,
                             double min_duration_secs);

}  // namespace tavro::media
