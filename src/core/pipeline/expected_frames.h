// How many frames a run's engine is expected to deliver. An engine makes its output from the
// input's frames and keeps the input's length: its frames are the input's frames scaled by its
// output rate against the input's (2 for a 2x interpolation, 1 for an upscale). A run that hands
// FFmpeg clearly fewer (an input cut short or replaced while the job ran) made no complete output.
#pragma once

#include "core/pipeline/media_tools.h"
#include "core/pipeline/y4m_header.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavro::pipeline {

struct InputVideoFrames {
  std::uint64_t frames = 0;
  std::uint64_t rate_num = 0, rate_den = 1;
};

// The input's video frames and its constant frame rate as its container states them (ffprobe,
// nothing decoded): the frame count of the video stream, else that stream's own duration times its
// rate. Nothing when the count or the rate is unknown or the rate varies.
std::optional<InputVideoFrames> probe_input_video_frames(const MediaTools& tools, const std::filesystem::path& input);

// The frames an engine writing at `output`'s rate makes of `input`'s frames.
std::uint64_t expected_output_frames(const InputVideoFrames& input, const Y4mHeader& output);

// Whether `delivered` falls short of `expected`. An engine may end a little early (the last input
// frame making fewer output frames than the others): up to two input frames' worth may be missing.
bool is_short_output(std::uint64_t delivered, std::uint64_t expected, const InputVideoFrames& input,
                     const Y4mHeader& output);

}  // namespace tavro::pipeline
