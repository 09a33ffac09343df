// Thumbnails: one JPEG frame near the start of a video, kept in the application data folder's
// ".tavro/thumbnails" and reused for every later request with the same path text.
#pragma once

#include "core/media/media_host.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::media {

// "thumb_" + SipHash-1-3 (zero key) of the path text's bytes followed by 0xFF, in lower-case hex
// without leading zeros, + ".jpg".
std::string thumbnail_file_name(const std::string& file_path);

// The seek time for a duration text of ffprobe's format section: a tenth of a duration under ten
// seconds, else "1.000".
std::string thumbnail_seek(const std::optional<std::string>& duration);

// Answers the thumbnail's path; throws MediaError "Failed to resolve app data dir: ...",
// "Failed to create thumbnails directory: ...", "Failed to execute ffmpeg: ...", "Failed to
// execute ffmpeg retry: ..." or "ffmpeg failed to generate thumbnail".
std::string generate_thumbnail(const MediaHost* app, const std::string& file_path);

}  // namespace tavro::media
