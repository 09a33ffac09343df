// Running one media-tool child to its end the way the one-shot commands do, and their log lines.
#pragma once

#include "core/media/media_host.h"

#include "platform/process/child_command.h"
#include "core/media_output/finished_output.h"
#include "platform/process/run_to_completion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::media {

// The decisive lines of a failed child's standard error (no banner, errors first, bounded), or
// its exit status when it printed nothing.
std::string failure_detail(const process::ChildOutput& out);

// Runs `command` (stdin empty, output collected). A child that cannot be started throws
// MediaError(prefix + the operating system's text); a non-zero exit throws
// MediaError(prefix + failure_detail()).
process::ChildOutput run_or_fail(process::ChildCommand command, const std::string& prefix);

// Throws MediaError "<path> is a named pipe, not a regular file" (or another kind) when
// `path` exists and is no regular file.
void require_regular_or_missing(const std::string& path);

// Throws MediaError(prefix + the refusal text) when `output_path` is the same file as one
// of `inputs`: the tool would destroy what it reads.
void refuse_output_over_inputs(const std::string& output_path, const std::vector<std::string>& inputs,
                               const std::string& prefix);

// Runs the FFmpeg `command` (its arguments complete except the output file) writing to a
// temporary file beside `output_path`, and puts that file in place of `output_path` only when
// FFmpeg reported no write error and ffprobe finds the expected streams and a duration. Failures
// throw MediaError: prefix + the system's text when FFmpeg cannot start, prefix + the
// decisive lines of its standard error on a non-zero exit, prefix + the cause when the check
// fails. The output is unchanged and no temporary file is left after any failure.
process::ChildOutput run_into_place(const MediaHost* app, process::ChildCommand command,
                                    const std::string& output_path, const std::string& prefix,
                                    media_output::ExpectedStreams expected = {});

// Sends one "ffmpeg-log" line to the interface; a failure to send is ignored.
void send_log(const MediaHost* app, const std::string& line);

// Size of a file, nothing when it cannot be read.
std::optional<std::uintmax_t> file_size_of(const std::string& path);

// Whether a tool wrote something into `path`; an empty file (no frame) is removed.
bool wrote_file(const std::string& path);

}  // namespace tavro::media
