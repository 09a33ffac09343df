// Preparing an upscaling job's input in its job cache folder: a GIF becomes a Matroska video,
// the source's subtitles are copied out beside it, and a "start-end" span is cut out without
// re-encoding. Each step's output becomes the input of the next.
#pragma once

#include "core/jobs/job_children.h"
#include "core/jobs/job_environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tavro::jobs {

// Whether the file's extension is exactly "gif" (lower case).
bool has_lowercase_gif_extension(const std::string& path);

// "<job folder>/<stem>.mkv" re-encoded from the GIF. Throws JobError
// ("Failed to execute GIF conversion: " + cause, "GIF preparation has failed").
std::string convert_gif_in_job_folder(const JobEnvironment& env, const std::string& input,
                                      const std::filesystem::path& job_dir, const JobStopWatch& stop);

// Copies the input's subtitle streams into "<job folder>/subs.ass"; answers the file when one was
// written. Whether FFmpeg started or succeeded does not matter (most inputs have no subtitles).
std::optional<std::filesystem::path> extract_subtitles(const JobEnvironment& env, const std::string& input,
                                                       const std::filesystem::path& job_dir,
                                                       const JobStopWatch& stop);

// The two parts of "start-end"; anything that does not split at "-" into exactly two parts throws
// JobError("Invalid timestamp format. Expected 'start-end'").
std::pair<std::string, std::string> split_trim_timestamps(const std::string& text);

// Cuts [start, end] out of the input into "<job folder>/<stem>_trimmed.mkv", copying every stream,
// so that the cut keeps its own sound in step with its picture. Throws JobError
// ("Failed to execute video trimming: " + cause, "Video trimming failed").
std::string trim_in_job_folder(const JobEnvironment& env, const std::string& input, const std::string& timestamps,
                               const std::filesystem::path& job_dir, const JobStopWatch& stop);

}  // namespace tavro::jobs
