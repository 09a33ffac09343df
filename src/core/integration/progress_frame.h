// The frame number in an FFmpeg status line ("frame=  120 fps=30 ..."), as the progress of a job.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro::integration {

// Quotes around the text are dropped and \" read as ", then the characters after the first
// "frame=" are taken while they are spaces or digits; trimmed, they must be one number that fits
// 64 bits. "frame=12abc" gives 12, "frame=12 34" and a text without "frame=" nothing.
std::optional<std::uint64_t> parse_ffmpeg_progress_frame(std::string_view payload);

}  // namespace tavro::integration
