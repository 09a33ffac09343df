// The part of a child's standard error that explains its failure, for failure texts: FFmpeg and
// ffprobe begin with a version banner, their build configuration and long stream descriptions,
// and the line that names the cause ("No space left on device") comes last.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::media_output {

inline constexpr std::size_t kDecisiveLinesMaxChars = 600;

// The decisive lines of `stderr_text`, joined with " | ": the banner, configuration, library
// versions, stream and metadata descriptions and progress lines are left out; lines that report
// an error come first (the last ones, in their order), then the other last lines while room is
// left. At most `max_chars` bytes (cut at a character boundary, ending in "..."); empty when no
// line is left.
std::string decisive_lines(std::string_view stderr_text, std::size_t max_chars = kDecisiveLinesMaxChars);

inline constexpr std::size_t kCauseLineMaxChars = 300;

// The last line of `stderr_text` that reports an error and names a cause, trimmed, for a short
// failure text: without the "[muxer @ 0x...] " prefix, skipping lines that only say a run failed
// ("Conversion failed!", "Error initializing output stream 0:1 --", "Last message repeated ...").
// At most `max_chars` bytes, cut like decisive_lines; empty when no line qualifies.
std::string cause_line(std::string_view stderr_text, std::size_t max_chars = kCauseLineMaxChars);

}  // namespace tavro::media_output
