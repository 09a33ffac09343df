// Copying the source's sound and subtitles into a finished output: the encoding child writes video
// only, so after a successful run the source's audio streams (and the subtitles the container can
// hold) are muxed in through a temporary file beside the output, which then replaces the output.
#pragma once

#include "core/pipeline/media_tools.h"
#include "types/resource_limits.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavro::pipeline {

// "<stem>_muxed_tmp.<ext>" (or without extension) in the output's folder.
std::filesystem::path muxed_temp_path(const std::filesystem::path& output);

// The files a re-mux of `output` writes while it works (the muxed copy and the sound it prepares):
// their growth is its progress.
std::vector<std::filesystem::path> remux_work_files(const std::filesystem::path& output);

// Whether the source has an audio stream: its container header when that lists its streams,
// else ffprobe (which printing nothing, or not starting, means no).
bool source_has_audio(const MediaTools& tools, const std::filesystem::path& source);

// Every audio stream of the source goes in, in source order, the first one marked default (none
// with Discard), starting with the video at 0 (outside MP4 and MOV, without the packets before 0
// that an AAC encoder's priming puts there; in WebM as Opus where `sound_replaced_by_opus` says so,
// which the `log` names); then its subtitles as `plan_carried_streams` decides. Streams the container cannot
// hold are named in one `log` line. Nothing runs for a source without any of them: a source
// without audio (`source_audio` when the caller already asked
// source_has_audio, else asked here) leaves the output as it is. Throws PipelineError with
// "Audio mux failed to spawn: <cause>", "Audio mux FFmpeg failed" (the temporary file is removed;
// followed by ": <cause>" when FFmpeg reported a write error, whatever its exit, or the written file
// holds no video and audio with a duration) or "Failed to replace output with
// muxed file: <cause>"; a failed pass leaves the output as it was before that pass. Answers whether
// the output was replaced by a muxed file, which has then been read back as sound media. With
// `video_seconds` (the length of the output's video) the output keeps every frame of its video and
// the sound is cut at its end, also when the sound ends earlier.
bool mux_source_audio(const MediaTools& tools, const std::filesystem::path& output,
                      const std::filesystem::path& source, types::AudioMode mode,
                      const std::optional<std::string>& comment, std::optional<bool> source_audio = std::nullopt,
                      const std::function<void(const std::string&)>& log = {},
                      std::optional<double> video_seconds = std::nullopt);

}  // namespace tavro::pipeline
