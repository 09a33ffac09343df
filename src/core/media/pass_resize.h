// Shrinking a whole video between two passes so that its longest side is at most a given length,
// with even sides and the aspect ratio kept; never enlarging.
#pragma once

#include "core/media/media_host.h"

#include "types/resource_limits.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavro::media {

// The scale filter for an edge length.
std::string pass_resize_filter(std::uint32_t longest_edge_px);
// The video encoder's arguments for the output's container: H.264 (x264 "medium", CRF 18, 8-bit
// 4:2:0); WebM cannot hold H.264 and gets VP9 at constant quality 18 instead. Then what the
// container needs of any encoder (AVI: no B-frames).
std::vector<std::string> pass_resize_video_args(const std::filesystem::path& output);
// The sound handling of an audio mode: exactly "discard" or "transcode" (AAC); anything else,
// "copy" or nothing copies.
types::AudioMode pass_resize_audio_mode(const std::optional<std::string>& audio_mode);

// The video is encoded alone, then the source's sound (and the subtitles the container holds) goes
// in through the pipeline's re-mux, as for a job's output: starting at 0 with the video, in a codec
// the container holds. Only a finished file replaces `output_path`; no scratch file stays.
// Answers `output_path` unchanged; throws MediaError "longest_edge_px must be at least
// 64", "Input file not found", "Pass resize failed to spawn ffmpeg: ..." or "Pass resize failed: ...".
std::string run_pass_resize(const MediaHost* app, const std::string& input_file, const std::string& output_path,
                            std::uint32_t longest_edge_px, const std::optional<std::string>& audio_mode);

}  // namespace tavro::media
