// The machine facts behind the system commands. Nothing is cached: every call reads the system
// again and starts its probe programs again.
#pragma once

#include "core/system/system_records.h"
#include "platform/system_info/system_root.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavro::system {

SystemInfo get_system_info(const system_info::SystemRoot& root = {});
HardwareInfo get_hardware_info(const system_info::SystemRoot& root = {});

// Device 0 of NVML, else the first adapter "wmic" names when its memory is known. Throws
// SystemError("Could not detect GPU memory information") otherwise.
GpuMemoryInfo get_gpu_memory_info();

// The HDR switch as the "reg" query prints it; nothing when the output does not tell.
std::optional<bool> hdr_enabled_from_reg_output(std::string_view output);
WindowsHdrDisplayState get_windows_hdr_display_state();

DolbyVisionSdkStatus dolby_vision_sdk_status();

// The folder above the application's resource folder (the executable's folder), or the resource
// folder itself when it has no parent. Throws SystemError("Could not determine app
// directory") when the executable's folder cannot be found.
std::string get_app_dir();

// "tensorrt" when an NVIDIA GPU is found, else "cpu" (DirectML runs only on Windows).
std::string inference_backend(bool nvidia);

}  // namespace tavro::system
