/*
 * Finds graphics adapters in two independent ways: by running system programs and reading their
 * text, and by asking NVML. The wmic listing is split into lines and fields to make GpuInfo
 * records, while the NVIDIA checks only search the output for the name. Failures never reach the
 * caller as errors; they give an empty list, a missing memory size or a false.
 */
#include "platform/gpu/gpu_probes.h"
#include "base/text/text_forms.h"
#include "base/text/utf8.h"
#include "base/text/ascii.h"

#include "platform/gpu/nvml.h"
#include "platform/system_info/os_text.h"
#include "platform/system_info/program_probe.h"

#include <limits>

namespace tavro::gpu {

namespace {

// Digits only, one leading "+" allowed, at most 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v never wraps. The largest value ends in 5: with v at
    // 1844674407370955161 a next digit of 5 passes, and a 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Empty pieces are kept, so field positions hold: "a,,b" gives "a", "" and "b". The pieces are
// views into `s` and must not outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

bool probe_mentions_nvidia(const std::string& program, const std::vector<std::string>& args) {
  // Judges by the output alone; the exit status plays no part here.
  auto r = system_info::run_probe(program, args);
  return r && output_contains_nvidia(text::lossy_utf8(r->out));
}

}  // namespace

std::string vendor_from_text(std::string_view text) {
  std::string v = text::ascii_lower(text);
  if (v.find("nvidia") != std::string::npos) return "NVIDIA";
  if (v.find("amd") != std::string::npos) return "AMD";
  // "Advanced Micro Devices" does not contain "amd", hence a test of its own.
  if (v.find("advanced micro") != std::string::npos) return "AMD";
  if (v.find("intel") != std::string::npos) return "Intel";
  return "Unknown";
}

std::vector<GpuInfo> parse_wmic_gpus(std::string_view output) {
  std::vector<GpuInfo> out;
  auto lines = split(output, '\n');
  // A final line break leaves an empty last piece, which is not a line.
  if (!lines.empty() && lines.back().empty() && !output.empty()) lines.pop_back();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fields = split(line, ',');
    // Short lines, blank ones included, are not adapters. The fields are read by position: vendor
    // 1, memory 2, name 3.
    if (fields.size() < 4) continue;
    std::string_view name = text::trim_ascii_space(fields[3]);
    if (name.empty()) continue;
    std::optional<std::uint64_t> bytes = parse_u64(text::trim_ascii_space(fields[2]));
    // Bytes become whole MiB by the shift: 4293918720 gives 4095. An unreadable number keeps the
    // adapter and leaves its memory size unset.
    out.push_back({std::string(name), vendor_from_text(text::trim_ascii_space(fields[1])),
                   bytes ? std::optional<std::uint64_t>(*bytes >> 20) : std::nullopt});
  }
  return out;
}

std::vector<GpuInfo> detect_gpus() {
  // The order of names in this query is not the column order parse_wmic_gpus() relies on, so a
  // property added here can shift its positions.
  auto r = system_info::run_probe("wmic", {"path", "win32_VideoController", "get", "Name,AdapterRAM,AdapterCompatibility",
                              "/format:csv"});
  if (!r || !r->success()) return {};
  return parse_wmic_gpus(text::lossy_utf8(r->out));
}

std::vector<GpuInfo> nvml_gpus() {
  std::vector<GpuInfo> out;
  auto session = NvmlSession::open();
  if (!session) return out;
  auto count = (*session)->device_count();
  if (!count) return out;
  for (unsigned i = 0; i < *count; ++i) {
    auto device = (*session)->device(i);
    // One failing adapter is skipped and the rest are still listed, so a position in the result
    // need not equal the NVML index.
    if (!device) continue;
    GpuInfo gpu;
    auto name = (*session)->name(*device);
    // The fallback name carries the NVML index, which keeps nameless adapters apart.
    gpu.name = name ? text::lossy_utf8(*name) : "NVIDIA GPU " + std::to_string(i);
    gpu.vendor = "NVIDIA";
    if (auto mem = (*session)->memory(*device)) gpu.vram_mb = mem->total >> 20;
    out.push_back(std::move(gpu));
  }
  return out;
}

bool output_contains_nvidia(std::string_view output) {
  return text::ascii_lower(output).find("nvidia") != std::string::npos;
}

bool check_nvidia_gpu() {
  // A successful run is enough and its output is not read; the wmic query starts only when this
  // fails.
  if (auto r = system_info::run_probe("nvidia-smi", {}); r && r->success()) return true;
  return probe_mentions_nvidia("wmic", {"path", "win32_VideoController", "get", "Name"});
}

bool detect_nvidia_gpu() {
  // The earlier probes run first, so PowerShell is started only when they found nothing.
  if (check_nvidia_gpu()) return true;
  return probe_mentions_nvidia("powershell", {"-NoProfile", "-NonInteractive", "-Command",
                                              "Get-CimInstance Win32_VideoController | Select-Object -ExpandProperty Name"});
}

}  // namespace tavro::gpu
