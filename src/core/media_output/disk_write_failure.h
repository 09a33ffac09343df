// FFmpeg's report of a write that a disk refused (full, over quota, read-only, failing), and the
// failure text that names the folder the write went to. FFmpeg words such a failure by what it was
// doing ("Could not write header for output file #0 (incorrect codec parameters ?): No space left
// on device") and follows it with its encoders' statistics; the text keeps the system's cause.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::media_output {

// Whether a line of FFmpeg's reports a write that a disk refused. Only a file is on a disk: a
// closed pipe ("Broken pipe") is not such a failure.
bool is_disk_write_failure(std::string_view line);

// The system's cause ("No space left on device", "Disk quota exceeded", ...) of the last line of
// `ffmpeg_stderr` that reports a refused write; nothing when no line does.
std::optional<std::string> disk_write_cause(std::string_view ffmpeg_stderr);

// "FFmpeg could not write <what> in <folder>: <cause>".
std::string could_not_write_text(std::string_view what, const std::filesystem::path& folder, std::string_view cause);

}  // namespace tavro::media_output
