// Shrinking a whole video between two passes so that its longest side is at most a given length,
// with even sides and the aspect ratio kept; never enlarging.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::shell {
struct AppHandle;
}

namespace tavro::media {

// The scale filter for an edge length.
std::string pass_resize_filter(std::uint32_t longest_edge_px);
// The audio arguments of an audio mode ("discard", "transcode", anything else copies).
std::vector<std::string> pass_resize_audio_args(const std::optional<std::string>& audio_mode);

// Answers `output_path` unchanged; throws shell::CommandError "longest_edge_px must be at least
// 64", "Input file not found", "Pass resize failed to spawn ffmpeg: ..." or "Pass resize failed: ...".
std::string run_pass_resize(const shell::AppHandle* app, const std::string& input_file, const std::string& output_path,
                            std::uint32_t longest_edge_px, const std::optional<std::string>& audio_mode);

}  // namespace tavro::media
