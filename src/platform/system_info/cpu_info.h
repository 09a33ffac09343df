// Processors and memory from /proc/cpuinfo and /proc/meminfo.
#pragma once

#include "platform/system_info/system_root.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::system_info {

struct CpuInfoSnapshot {
  // One brand text per logical processor, in the kernel's order ("" when the kernel gives none).
  std::vector<std::string> brands;
  // Distinct (physical id, core id) pairs; nothing when the kernel does not report them.
  std::optional<std::size_t> physical_cores;
};

struct MemorySnapshot {
  std::uint64_t total = 0;      // bytes
  std::uint64_t available = 0;  // bytes
};

CpuInfoSnapshot read_cpu_info(const SystemRoot& root = {});
MemorySnapshot read_memory(const SystemRoot& root = {});

}  // namespace tavro::system_info