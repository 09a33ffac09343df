// The duration of a media file in seconds, tried in five ways from the cheapest to the most
// thorough until one gives a positive number.
#pragma once

#include "core/media/media_host.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::media {

// Throws MediaError "empty path" (blank path, nothing started) or "could not probe media
// duration" (none of the five ways answered).
double probe_media_duration_seconds(const MediaHost* app, const std::string& file_path);

// Throws MediaError "empty path" when the path is empty or white space only.
void refuse_blank_media_path(const std::string& file_path);

// The container's duration ("format=duration"); `deep` raises ffprobe's analysis limits.
std::optional<double> probe_format_duration(const MediaHost* app, const std::string& file_path, bool deep);
// The first video stream's duration.
std::optional<double> probe_stream_duration(const MediaHost* app, const std::string& file_path, bool deep);
// The "Duration:" line FFmpeg prints about its input.
std::optional<double> probe_duration_from_ffmpeg_banner(const MediaHost* app, const std::string& file_path);

// The banner rule on FFmpeg's standard error text.
std::optional<double> duration_from_banner(std::string_view stderr_text);
// The rule for ffprobe's bare value output ("3.000000", "N/A").
std::optional<double> duration_from_probe_value(std::string_view stdout_text);

}  // namespace tavro::media
