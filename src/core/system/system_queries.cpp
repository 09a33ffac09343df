/*
 * Answers questions about the machine on demand, trying one source after another where there are
 * several, such as NVML before the adapter probes. Most facts go into plain records whose defaults
 * stand for what could not be found. The GPU memory and application folder queries have no such
 * default and throw SystemError instead. The functions share no state and can be called in any
 * order.
 */
#include "core/system/system_queries.h"
#include "base/text/utf8.h"

#include "platform/gpu/nvml.h"
#include "platform/system_info/cpu_info.h"
#include "platform/system_info/os_text.h"
#include "platform/system_info/program_probe.h"
#include "core/system/system_error.h"

#include <cstdlib>
#include <filesystem>

namespace tavro::system {

namespace fs = std::filesystem;

SystemInfo get_system_info(const system_info::SystemRoot& root) {
  SystemInfo info;
  info.cpu_count = system_info::read_cpu_info(root).brands.size();
  info.total_memory = system_info::read_memory(root).total;
  return info;
}

HardwareInfo get_hardware_info(const system_info::SystemRoot& root) {
  HardwareInfo info;
  auto cpus = system_info::read_cpu_info(root);
  // The list has one entry per logical processor, so its size is the thread count. Sixteen entries
  // with 8 known physical cores give 8 cores and 16 threads; without a known core count both are
  // 16.
  if (!cpus.brands.empty()) {
    info.cpu.model = cpus.brands.front();
    info.cpu.threads = cpus.brands.size();
    info.cpu.cores = cpus.physical_cores.value_or(cpus.brands.size());
  }
  auto memory = system_info::read_memory(root);
  info.memory = {memory.total, memory.available};
  info.gpu = gpu::nvml_gpus();
  if (info.gpu.empty()) info.gpu = gpu::detect_gpus();
  return info;
}

GpuMemoryInfo get_gpu_memory_info() {
  if (auto session = gpu::NvmlSession::open()) {
    if (auto device = (*session)->device(0)) {
      if (auto mem = (*session)->memory(*device)) {
        // The check keeps the unsigned subtraction from wrapping to a huge number when used
        // exceeds total. The shift by 20 below turns bytes into MiB, so 8,589,934,592 becomes
        // 8192.
        std::uint64_t available = mem->total >= mem->used ? mem->total - mem->used : 0;
        return {mem->total >> 20, available >> 20, "NVIDIA"};
      }
    }
  }
  auto gpus = gpu::detect_gpus();
  // Usage is not known on this path, so the adapter's total is also given as available. Only the
  // first adapter counts, even if a later one has a known size.
  if (!gpus.empty() && gpus.front().vram_mb) return {*gpus.front().vram_mb, *gpus.front().vram_mb, gpus.front().vendor};
  throw SystemError("Could not detect GPU memory information");
}

std::optional<bool> hdr_enabled_from_reg_output(std::string_view output) {
  // The patterns match anywhere in the output and those for "on" are tried first. A line ending in
  // "REG_DWORD    0x1" gives true.
  if (output.find("0x1") != std::string_view::npos) return true;
  if (output.find("REG_DWORD        1") != std::string_view::npos) return true;
  if (output.find("0x0") != std::string_view::npos) return false;
  if (output.find("REG_DWORD        0") != std::string_view::npos) return false;
  return std::nullopt;
}

WindowsHdrDisplayState get_windows_hdr_display_state() {
  WindowsHdrDisplayState state;
  auto r = system_info::run_probe("reg", {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\VideoSettings",
                                       "/v", "EnableHDR"});
  // A probe that cannot run or reports failure leaves the state empty, which means unknown rather
  // than off.
  if (r && r->success()) state.hdr_enabled = hdr_enabled_from_reg_output(text::lossy_utf8(r->out));
  return state;
}

DolbyVisionSdkStatus dolby_vision_sdk_status() {
  DolbyVisionSdkStatus status;
  status.message = std::string("Set ") + kDolbySdkVariable +
                   " to your Dolby-licensed SDK install. Encoder integration is product-specific; this build only "
                   "exposes configuration status.";
  const char* raw = std::getenv(kDolbySdkVariable);
  if (raw && text::is_valid_utf8(raw)) {
    std::string value = raw;
    const char* ws = " \t\r\n\v\f";
    auto b = value.find_first_not_of(ws);
    // Trims both ends: in " /opt/sdk " the first kept index is 1 and the last is 8, so 8
    // characters remain. A value of blanks alone becomes empty and counts as unset.
    value = b == std::string::npos ? std::string() : value.substr(b, value.find_last_not_of(ws) - b + 1);
    std::error_code ec;
    // The error code overload makes an unreadable path count as no directory instead of throwing.
    if (!value.empty() && fs::is_directory(value, ec)) status.root = value;
  }
  status.configured = status.root.has_value();
  return status;
}

std::string get_app_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) throw SystemError("Could not determine app directory");
  fs::path resources = exe.parent_path();
  // An executable /opt/tavro/bin/app gives /opt/tavro. For /app the folder is the root, whose
  // parent is the root again, so the root is answered.
  fs::path parent = resources.parent_path();
  return system_info::path_text(parent.empty() || parent == resources ? resources : parent);
}

std::string inference_backend(bool nvidia) { return nvidia ? "tensorrt" : "cpu"; }

}  // namespace tavro::system
