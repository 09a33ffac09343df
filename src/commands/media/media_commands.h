// The media commands of the interface, registered in the command table. Every one waits on
// FFmpeg, ffprobe or a script, so each runs on the blocking pool (CommandMode::AsyncBlocking).
#pragma once

#include "shell/command_table.h"

namespace tavro::media {

// get_media_info, probe_media_duration_seconds, detect_hw_encoding.
void register_media_commands(shell::CommandTable& table);

}  // namespace tavro::media
