// Copying the source's sound into a finished output: the encoding child writes video only, so
// after a successful run the source's first audio stream is muxed in through a temporary file
// beside the output, which then replaces the output.
#pragma once

#include "core/pipeline/media_tools.h"
#include "types/resource_limits.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::pipeline {

// "<stem>_muxed_tmp.<ext>" (or without extension) in the output's folder.
std::filesystem::path muxed_temp_path(const std::filesystem::path& output);

// Discard: nothing runs. A source without audio (ffprobe prints nothing, or cannot start)
// leaves the output as it is. Throws PipelineError with "Audio mux failed to spawn: <cause>",
// "Audio mux FFmpeg failed" (the temporary file is removed; followed by ": <cause>" when FFmpeg
// reported a write error or the written file holds no video and audio with a duration) or "Failed to replace output with
// muxed file: <cause>"; the output is unchanged in every failure.
void mux_source_audio(const MediaTools& tools, const std::filesystem::path& output,
                      const std::filesystem::path& source, types::AudioMode mode,
                      const std::optional<std::string>& comment);

}  // namespace tavro::pipeline
