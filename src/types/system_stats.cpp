/*
 * Builds the statistics payload as two nested objects, "cpu" and "gpu", inside an outer one.
 */
#include "types/system_stats.h"

namespace tavro::types {

OrderedJson write_system_stats(const SystemStats& s) {
  OrderedJson cpu = OrderedJson::object();
  cpu["usage"] = f32_value(s.cpu.usage);
  cpu["temperature"] = f32_value(s.cpu.temperature);
  cpu["cores"] = s.cpu.cores;
  OrderedJson gpu = OrderedJson::object();
  gpu["usage"] = f32_value(s.gpu.usage);
  gpu["temperature"] = f32_value(s.gpu.temperature);
  // Memory counts are integers and skip f32_value, which handles the float readings.
  gpu["memory_used"] = s.gpu.memory_used;
  gpu["memory_total"] = s.gpu.memory_total;
  OrderedJson j = OrderedJson::object();
  // Moving avoids copying the finished object; cpu is not used afterwards.
  j["cpu"] = std::move(cpu);
  j["gpu"] = std::move(gpu);
  return j;
}

}  // namespace tavro::types
