// Running one media-tool child to its end the way the one-shot commands do, and their log lines.
#pragma once

#include "platform/process/child_command.h"
#include "platform/process/run_to_completion.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavro::shell {
struct AppHandle;
}

namespace tavro::media {

// Runs `command` (stdin empty, output collected). A child that cannot be started throws
// shell::CommandError(prefix + the operating system's text); a non-zero exit throws
// shell::CommandError(prefix + the whole standard error, invalid UTF-8 replaced).
process::ChildOutput run_or_fail(process::ChildCommand command, const std::string& prefix);

// Sends one "ffmpeg-log" line to the interface; a failure to send is ignored.
void send_log(const shell::AppHandle* app, const std::string& line);

// Size of a file, nothing when it cannot be read.
std::optional<std::uintmax_t> file_size_of(const std::string& path);

}  // namespace tavro::media
