// The machine facts the system commands answer, with their JSON forms (keys in the order the
// page and the command line expect them).
#pragma once

#include "platform/gpu/gpu_probes.h"

#include "base/json/json_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::system {

using OrderedJson = nlohmann::ordered_json;

// The text that marks the web-runtime versions as not applicable.
inline constexpr const char* kNotApplicable = "N/A (WebKitGTK)";

// get_system_info sets only the processor count and the memory; the other fields go out with the
// defaults given here.
struct SystemInfo {
  std::string platform = "windows";
  std::uint64_t cpu_count = 0;
  std::uint64_t total_memory = 0;  // bytes
  std::string electron = kNotApplicable;
  std::string node = kNotApplicable;
  std::string chrome = kNotApplicable;
};

// The defaults remain when no processor is listed. The core count equals the thread count when the
// number of physical cores is unknown.
struct CpuInfo {
  std::string model = "Unknown";
  std::uint64_t cores = 0;
  std::uint64_t threads = 0;
};

struct MemoryInfo {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
};

struct HardwareInfo {
  CpuInfo cpu;
  MemoryInfo memory;
  // NVML's list when it has entries, otherwise what the adapter probes found; it may be empty.
  std::vector<gpu::GpuInfo> gpu;
};

struct GpuMemoryInfo {
  std::uint64_t total_mb = 0;
  // Total minus used when NVML answers; equal to the total when only the adapter's size is known.
  std::uint64_t available_mb = 0;
  std::string vendor;
};

inline constexpr const char* kHdrNote =
    "Read from HKCU\\\\Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\VideoSettings EnableHDR when present. "
    "Native in-app PQ preview is not implemented yet; see docs/hdr-preview-windows-spike.md.";

struct WindowsHdrDisplayState {
  std::string platform = "windows";
  // Empty when the registry query failed or its output did not tell, which is different from
  // false.
  std::optional<bool> hdr_enabled;
  std::string note = kHdrNote;
};

// Used both for the lookup and in the status message, so the two name the same variable.
inline constexpr const char* kDolbySdkVariable = "TAVRO_DOLBY_SDK_ROOT";

struct DolbyVisionSdkStatus {
  // True exactly when root is set, as dolby_vision_sdk_status derives it from root last.
  bool configured = false;
  std::optional<std::string> root;
  std::string message;
};

OrderedJson write_system_info(const SystemInfo& info);
OrderedJson write_cpu_info(const CpuInfo& cpu);
OrderedJson write_memory_info(const MemoryInfo& memory);
OrderedJson write_gpu_info(const gpu::GpuInfo& gpu);
OrderedJson write_hardware_info(const HardwareInfo& info);
OrderedJson write_gpu_memory_info(const GpuMemoryInfo& info);
OrderedJson write_hdr_display_state(const WindowsHdrDisplayState& state);
OrderedJson write_dolby_vision_sdk_status(const DolbyVisionSdkStatus& status);

}  // namespace tavro::system
