/*
 * Prepares the VSPipe child before it is started: finds its executable, builds the environment
 * that ties it to the bundled Python, and adds the user's resource limits. The functions share no
 * state; they write their settings into the ChildCommand passed in, and starting it is left to the
 * caller. Paths derive from the Python home folder and its parent, because VapourSynth may lie
 * beside that folder or inside it.
 */
#include "core/pipeline/vapoursynth_child.h"
#include "base/runtime/log_facility.h"
#include "base/text/path_exists.h"

#include "core/pipeline/pipeline_error.h"
#include "platform/process/program_search.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tavro::pipeline {

namespace fs = std::filesystem;

namespace {

// A bare relative name such as "python" has no parent, and an empty path would make the folders
// built on it relative to the current directory's root level; the name itself is used instead.
fs::path parent_or_self(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : p; }

const std::string kSep(1, process::kPathListSeparator);

}  // namespace

fs::path find_vspipe_exe(const fs::path& home) {
  // Order decides when several exist. For home /rt/python these are /rt/python/VSPipe.exe,
  // /rt/vapoursynth64/VSPipe.exe and /rt/python/vapoursynth64/VSPipe.exe.
  const fs::path candidates[3] = {home / "VSPipe.exe", parent_or_self(home) / "vapoursynth64" / "VSPipe.exe",
                                  home / "vapoursynth64" / "VSPipe.exe"};
  for (const auto& c : candidates)
    if (text::path_exists(c)) return c;
  throw PipelineError("VSPipe executable not found. Checked: " + candidates[0].string() + ", " +
                      candidates[1].string() + ", " + candidates[2].string() +
                      ". Reinstall 'vapoursynth-core' dependency.");
}

void apply_pipeline_env(process::ChildCommand& command, const fs::path& home, const fs::path& script_path) {
  const fs::path parent = parent_or_self(home);
  const fs::path site = home / "Lib" / "site-packages";

  // The root is two levels above home: /ext/runtime/python gives /ext. Where home has too few
  // levels, as in "python" or "/python", both variables stay unset.
  if (home.has_parent_path() && home.parent_path().has_parent_path() &&
      home.parent_path().parent_path() != home.parent_path()) {
    const fs::path root = home.parent_path().parent_path();
    command.env("TAVRO_EXTERNAL_ROOT", root.string());
    command.env("TAVRO_UPSTREAM_REPO_ROOT", (root / "models" / "upstream-repos").string());
  }

  const fs::path plugins_beside = parent / "vapoursynth64" / "plugins";
  const fs::path plugins_inside = home / "vapoursynth64" / "plugins";
  std::string plugin_path;
  // With neither folder present the inside path is still set. When home has no parent, both paths
  // are the same folder, and the comparison below keeps it from being listed twice.
  const bool beside = text::path_exists(plugins_beside), inside = text::path_exists(plugins_inside);
  if (!beside)
    plugin_path = plugins_inside.string();
  else if (!inside)
    plugin_path = plugins_beside.string();
  else if (plugins_beside.lexically_normal() == plugins_inside.lexically_normal())
    plugin_path = plugins_inside.string();
  else
    plugin_path = plugins_beside.string() + kSep + plugins_inside.string();

  // Earlier entries win the search, so the runtime's own folders come before the inherited PATH,
  // which is appended last. These four are added unchecked; the later ones only if they exist.
  std::vector<fs::path> path_entries{home, home / "Scripts", home / "Library" / "bin", home / "bin"};
  for (const fs::path& p : {site / "tensorrt_libs", site / "torch" / "lib"})
    if (text::path_exists(p)) path_entries.push_back(p);
  std::error_code ec;
  if (text::path_exists(site / "nvidia")) {
    // The error_code forms keep an unreadable folder from throwing: the loop ends and the entries
    // found so far stay.
    fs::directory_iterator it(site / "nvidia", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
      if (fs::path bin = it->path() / "bin"; text::path_exists(bin)) path_entries.push_back(bin);
  }
  for (const fs::path& p : {parent / "vapoursynth64", plugins_beside, plugins_beside / "vsmlrt-cuda"})
    if (text::path_exists(p)) path_entries.push_back(p);
  std::string path_value;
  for (const auto& p : path_entries) path_value += p.string() + kSep;
  if (const char* own = std::getenv("PATH")) path_value += own;

  const fs::path script_dir = script_path.has_parent_path() ? script_path.parent_path() : fs::path(".");
  command.env("PYTHONHOME", home.string());
  // The script's folder comes first, so modules beside the script are found before those of the
  // runtime.
  command.env("PYTHONPATH", script_dir.string() + kSep + home.string() + kSep + (home / "Lib").string() + kSep +
                                site.string());
  command.env("VAPOURSYNTH_PLUGIN_PATH", plugin_path);
  command.env("PATH", path_value);
  // These four turn down the logging of the Vulkan layers and ncnn.
  command.env("MVK_CONFIG_LOG_LEVEL", "0");
  command.env("MVK_CONFIG_TRACE_VULKAN_CALLS", "0");
  command.env("VK_LOADER_DEBUG", "none");
  command.env("NCNN_LOGLEVEL", "0");

  const fs::path vs_beside = parent / "vapoursynth64";
  // Both branches set a working directory, so the child does not inherit the application's.
  command.current_dir(text::path_exists(vs_beside) ? vs_beside : home);
}

// Sets only what differs from the defaults and returns one line per limit applied, in the order
// priority, VRAM, RAM; with no limits the command is untouched and the list empty.
std::vector<std::string> apply_resource_limits(process::ChildCommand& command, const types::ResourceLimits& limits) {
  std::vector<std::string> lines;
  switch (limits.cpu_priority) {
    case types::CpuPriority::Low:
      command.priority(process::Priority::Low).no_window();
      lines.push_back("[ResourceLimits] Priority: below normal (nice " + std::to_string(process::kLowPriorityNice) + ")");
      break;
    case types::CpuPriority::High:
      command.priority(process::Priority::High).no_window();
      lines.push_back("[ResourceLimits] Priority: above normal (nice " + std::to_string(process::kHighPriorityNice) + ")");
      break;
    case types::CpuPriority::Normal:
      break;
  }
  const std::uint32_t pct = limits.vram_limit_pct;
  // 0 and values from 100 up mean no VRAM limit. For 60 the fraction is "0.60" and the split size
  // 1024.
  if (pct >= 1 && pct <= 99) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%.2f", pct / 100.0);
    // A tighter limit gets a smaller split size: PyTorch's allocator does not split blocks above
    // it, which curbs fragmentation when memory is short.
    const int split = pct <= 25 ? 256 : pct <= 50 ? 512 : pct <= 75 ? 1024 : 2048;
    const std::string alloc = "max_split_size_mb:" + std::to_string(split);
    command.env("TAVRO_VRAM_FRACTION", fraction);
    command.env("PYTORCH_CUDA_ALLOC_CONF", alloc);
    command.env("PYTORCH_HIP_ALLOC_CONF", alloc);
    lines.push_back("[ResourceLimits] VRAM limit: " + std::to_string(pct) + "% (fraction=" + fraction +
                    ", max_split=" + std::to_string(split) + "MB)");
  }
  if (limits.ram_limit_mb != 0) {
    // Nothing here enforces the RAM limit; the child has to read the variable and act on it. 0
    // means no limit.
    command.env("TAVRO_RAM_LIMIT_MB", std::to_string(limits.ram_limit_mb));
    lines.push_back("[ResourceLimits] RAM limit: " + std::to_string(limits.ram_limit_mb) +
                    " MB (env var set for Python enforcement)");
  }
  for (const auto& l : lines) runtime::error_line("app_lib::core::pipeline", spdlog::level::info, l);
  return lines;
}

}  // namespace tavro::pipeline
