// The payload of the "processing-stats" event, sent once a second while statistics monitoring
// is on. Readings are 32-bit floats written in their shortest form; a reading that is not a
// finite number is written as null.
#pragma once

#include "types/record_writer.h"

#include <cstdint>

namespace tavro::types {

struct CpuStats {
  float usage = 0;        // percent
  float temperature = 0;  // degrees Celsius
  std::uint64_t cores = 0;
};

struct GpuStats {
  float usage = 0;
  float temperature = 0;
  std::uint64_t memory_used = 0;
  std::uint64_t memory_total = 0;
};

struct SystemStats {
  CpuStats cpu;
  GpuStats gpu;
};

OrderedJson write_system_stats(const SystemStats& stats);

}  // namespace tavro::types
