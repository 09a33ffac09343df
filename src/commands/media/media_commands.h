// The media commands of the interface, registered in the command table. Every one waits on
// FFmpeg, ffprobe or a script, so each runs on the blocking pool (CommandMode::AsyncBlocking).
#pragma once

#include "commands/surface/command_table.h"
#include "core/media/link_ingest.h"

namespace tavro::media {

// get_media_info, probe_media_duration_seconds, detect_hw_encoding, extract_preview_frame,
// extract_processed_preview_frame, extract_preview_clip, run_pass_resize, generate_thumbnail,
// encode_to_gif, convert_gif_to_video, cap_output_fps, loop_to_duration, detect_alpha_channel,
// extract_alpha_channel, merge_alpha_channel, extract_and_concat_segments, download_media_from_url.
void register_media_commands(surface::CommandTable& table);

// download_media_from_url's ask of the file-access model for a local file named as a link: false
// when it is missing from a place the page may read ("Invalid path"); any other refusal is thrown.
LocalLinkCheck local_link_check(const surface::AppHandle& app);

}  // namespace tavro::media
