// Two steps the job bodies run before they build a PipelineJob: a GIF input becomes a Matroska
// video first, and an engine that needs PyTorch with CUDA is refused early when the runtime's
// PyTorch is a CPU-only build.
#pragma once

#include "core/engine/engine_host.h"
#include "core/pipeline/media_tools.h"
#include "core/pipeline/pipeline_services.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::pipeline {

// A ".gif" input (any case) is re-encoded into <cache>/<stem>.mkv, which is answered; any other
// input is answered unchanged. Throws PipelineError("Failed to create cache dir: ...",
// "Failed to execute GIF conversion: ...", "GIF preparation has failed").
std::string convert_gif_for_job(const MediaTools& tools, const LogFn& log, const std::string& input,
                                const std::filesystem::path& cache_dir);

// The probe the runtime's Python runs: "<torch version>|<1 or 0>|<CUDA version or empty>".
inline constexpr const char* kTorchCudaProbe =
    "import torch,sys;sys.stdout.write(f\"{torch.__version__}|{int(torch.cuda.is_available())}|"
    "{torch.version.cuda or ''}\")";

// Nothing to do unless the engine or backend needs PyTorch with CUDA; then asks the runtime's
// Python and throws PipelineError with the instruction text when its PyTorch has no CUDA.
void preflight_torch_cuda(const engine::EngineHost& host, const std::string& engine, const std::string& label,
                          const std::optional<std::string>& backend);

}  // namespace tavro::pipeline
