// Video to animated GIF with a palette computed over the whole clip, and GIF back to video.
#pragma once

#include "core/media/media_host.h"

#include <string>

namespace tavro::media {

inline constexpr const char* kGifPaletteGraph = "split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse";

// Answers `output_path` unchanged; throws MediaError "GIF encoding failed: ...".
std::string encode_to_gif(const MediaHost* app, const std::string& input_path, const std::string& output_path);

// Writes <output_dir>/<stem of gif_path>.mkv and answers that path; throws MediaError
// "GIF conversion failed: ..." (not started) or "GIF conversion failed".
std::string convert_gif_to_video(const MediaHost* app, const std::string& gif_path, const std::string& output_dir);
// The same into the file `output` (the command's checked new file).
std::string convert_gif_to_video_file(const MediaHost* app, const std::string& gif_path, const std::string& output);

// The last component of a path without its last extension ("clip.final.gif" -> "clip.final",
// ".gif" stays whole); empty when the path has no final name ("", "/", "a/..").
std::string path_stem(const std::string& path);
// `folder` joined with `name` ("" leaves the bare name; no second separator).
std::string join_path(const std::string& folder, const std::string& name);

}  // namespace tavro::media
