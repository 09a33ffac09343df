// The inference child of a run: VapourSynth's VSPipe running a script of the runtime. Finding
// VSPipe, and giving the child the environment, working folder and scheduling
// priority that the runtime's Python, VapourSynth plug-ins and GPU libraries need.
//
// Runtime layout around the Python home H (P = parent of H, G = parent of P):
//   G                                 TAVRO_EXTERNAL_ROOT; G/models/upstream-repos
//   P/vapoursynth64[/plugins[/vsmlrt-cuda]]   VSPipe, working folder, plug-ins, PATH entries
//   H, H/Scripts, H/Library/bin, H/bin        PATH entries
//   H/vapoursynth64[/plugins]                 VSPipe, second plug-in folder
//   H/Lib, H/Lib/site-packages (S)            PYTHONPATH; S/tensorrt_libs, S/torch/lib, S/nvidia/*/bin on PATH
#pragma once

#include "platform/process/child_command.h"
#include "types/resource_limits.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::pipeline {

// H/VSPipe.exe, P/vapoursynth64/VSPipe.exe, H/vapoursynth64/VSPipe.exe. Throws PipelineError
// ("VSPipe executable not found. Checked: a, b, c. Reinstall 'vapoursynth-core' dependency.").
std::filesystem::path find_vspipe_exe(const std::filesystem::path& python_home);

// Sets the runtime's variables (PYTHONHOME, PYTHONPATH, PATH, VAPOURSYNTH_PLUGIN_PATH,
// TAVRO_EXTERNAL_ROOT, TAVRO_UPSTREAM_REPO_ROOT, the quiet-logging variables) and the working
// folder. Path lists use this platform's separator.
void apply_pipeline_env(process::ChildCommand& command, const std::filesystem::path& python_home,
                        const std::filesystem::path& script_path);

// Priority (low: nice +10, high: nice -5 where permitted) and the VRAM and RAM variables the
// Python side enforces. Answers the "[ResourceLimits] ..." lines, which it also writes to
// standard error.
std::vector<std::string> apply_resource_limits(process::ChildCommand& command, const types::ResourceLimits& limits);

}  // namespace tavro::pipeline
