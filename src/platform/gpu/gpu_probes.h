// Which graphics adapters the machine has, and whether an NVIDIA GPU is present, from the
// probe programs ("nvidia-smi", "wmic", "powershell") and NVML. Nothing is cached: each call
// runs its programs again. A program that cannot be started makes its step fail silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::gpu {

struct GpuInfo {
  std::string name;
  std::string vendor;                  // "NVIDIA", "AMD", "Intel" or "Unknown"
  std::optional<std::uint64_t> vram_mb;  // nothing when it cannot be read
};

// The adapters of a "wmic ... /format:csv" listing (Node,AdapterCompatibility,AdapterRAM,Name).
std::vector<GpuInfo> parse_wmic_gpus(std::string_view output);
// "NVIDIA", "AMD", "Intel" or "Unknown" for an adapter's vendor text.
std::string vendor_from_text(std::string_view text);

// The adapters named by "wmic"; empty on any failure.
std::vector<GpuInfo> detect_gpus();
// The adapters NVML reports; empty when NVML is absent, fails or reports none.
std::vector<GpuInfo> nvml_gpus();

// Whether a probe's output mentions NVIDIA, letter case ignored.
bool output_contains_nvidia(std::string_view output);

// "nvidia-smi" succeeds, else the "wmic" adapter names mention NVIDIA. Never fails.
bool check_nvidia_gpu();
// As check_nvidia_gpu, then the "powershell" adapter query as a last resort. Never fails.
bool detect_nvidia_gpu();

}  // namespace tavro::gpu