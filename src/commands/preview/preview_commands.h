// The live-preview commands and the start of the preview service at application setup.
//
//   init_preview_server        (Sync)  starts the service if needed; null
//   get_preview_status         (Sync)  {available, reason}: why there is no live preview, or null
//   get_active_preview_stream  (Sync)  the active stream id, or null
//   unregister_preview_stream  (Sync)  "streamId": ends that stream; null
#pragma once

#include "commands/surface/command_table.h"
#include "core/preview/preview_service.h"

namespace tavro::preview {

void register_preview_commands(surface::CommandTable& table);

// The application's events, origins and runtime, as the preview service takes them.
PreviewHost preview_host(const surface::AppHandle& app);

// The setup hook's step: creates the preview channel and starts the socket server on its port
// (TAVRO_PREVIEW_PORT or 9877). Never fails; a bind failure is only reported as an "ffmpeg-log" line.
void start_preview_server_on_setup(const surface::AppHandle& app);

// "ws://127.0.0.1:" and the preview port (get_preview_ws_url answers this).
std::string preview_ws_url(const surface::AppHandle& app);

}  // namespace tavro::preview
