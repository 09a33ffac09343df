// What kinds of streams a media file holds, read from its container header in this process
// (FFmpeg's demuxer, the file protocol only), so that a job can skip a child whose work the
// answer makes pointless.
#pragma once

#include <filesystem>
#include <optional>

namespace tavro::pipeline {

struct StreamKinds {
  bool video = false;
  bool audio = false;
  bool subtitle = false;
};

// Nothing when the file cannot be opened or its header names no stream (some containers list
// their streams only after reading packets): callers then fall back to asking FFmpeg.
std::optional<StreamKinds> read_stream_kinds(const std::filesystem::path& file);

}  // namespace tavro::pipeline
