/*
 * Turns the machine records into JSON objects, with one writer for each record. The ordered JSON
 * type keeps keys as they were inserted, so the order of the assignments is the order of the
 * output and moving a line changes it. The hardware writer builds its nested objects through the
 * smaller writers. Empty optionals become an explicit null, so their keys are present either way.
 */
#include "core/system/system_records.h"

namespace tavro::system {

OrderedJson write_system_info(const SystemInfo& info) {
  OrderedJson j;
  j["platform"] = info.platform;
  j["cpu_count"] = info.cpu_count;
  j["total_memory"] = info.total_memory;
  j["electron"] = info.electron;
  j["node"] = info.node;
  j["chrome"] = info.chrome;
  return j;
}

OrderedJson write_cpu_info(const CpuInfo& cpu) {
  OrderedJson j;
  j["model"] = cpu.model;
  j["cores"] = cpu.cores;
  j["threads"] = cpu.threads;
  return j;
}

OrderedJson write_memory_info(const MemoryInfo& memory) {
  OrderedJson j;
  j["total"] = memory.total;
  j["available"] = memory.available;
  return j;
}

OrderedJson write_gpu_info(const gpu::GpuInfo& gpu) {
  OrderedJson j;
  j["name"] = gpu.name;
  j["vendor"] = gpu.vendor;
  // Both branches are wrapped in OrderedJson because the conditional needs one common type.
  j["vram_mb"] = gpu.vram_mb ? OrderedJson(*gpu.vram_mb) : OrderedJson(nullptr);
  return j;
}

OrderedJson write_hardware_info(const HardwareInfo& info) {
  OrderedJson j;
  j["cpu"] = write_cpu_info(info.cpu);
  j["memory"] = write_memory_info(info.memory);
  // Made an array before the loop, so that a machine without a GPU gives an empty list instead of
  // null.
  j["gpu"] = OrderedJson::array();
  for (const auto& g : info.gpu) j["gpu"].push_back(write_gpu_info(g));
  return j;
}

OrderedJson write_gpu_memory_info(const GpuMemoryInfo& info) {
  OrderedJson j;
  j["total_mb"] = info.total_mb;
  j["available_mb"] = info.available_mb;
  j["vendor"] = info.vendor;
  return j;
}

OrderedJson write_hdr_display_state(const WindowsHdrDisplayState& state) {
  OrderedJson j;
  j["platform"] = state.platform;
  // Null keeps an unknown state apart from a switch that is known to be off.
  j["hdrEnabled"] = state.hdr_enabled ? OrderedJson(*state.hdr_enabled) : OrderedJson(nullptr);
  j["note"] = state.note;
  return j;
}

OrderedJson write_dolby_vision_sdk_status(const DolbyVisionSdkStatus& status) {
  OrderedJson j;
  j["configured"] = status.configured;
  j["root"] = status.root ? OrderedJson(*status.root) : OrderedJson(nullptr);
  j["message"] = status.message;
  return j;
}

}  // namespace tavro::system
