// The system, GPU and display queries and the statistics switch, registered in the command table.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::system {

// get_system_info, get_hardware_info, get_gpu_memory_info, get_windows_hdr_display_state,
// dolby_vision_sdk_status, check_nvidia_gpu, get_inference_backend, get_app_dir,
// start_stats_monitoring, stop_stats_monitoring.
void register_system_commands(surface::CommandTable& table);

}  // namespace tavro::system
