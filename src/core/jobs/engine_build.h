// Building a TensorRT engine from an ONNX model with NVIDIA's trtexec from the runtime's Python
// environment. The engine and its timing cache always land under the application's engine folder
// ("<app data>/.tavro/models/engine"); trtexec's output lines go to the interface as
// "engine-build-stdout" and "engine-build-stderr" events while it runs. trtexec is recorded with the
// running pipelines' children, so a stop request ends a build like any processing child.
#pragma once

#include "core/pipeline/active_pipelines.h"
#include "core/python_runtime/host_folders.h"
#include "types/engine_build_options.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavro::process {
class JobGroup;
}

namespace tavro::jobs {

inline constexpr const char* kEngineBuilt = "Engine built successfully";

struct EngineBuildEnvironment {
  // The application data folder, nothing when unknown.
  std::function<std::optional<std::filesystem::path>()> app_data_dir;
  // Where the runtime's Python is looked for.
  python_runtime::HostFolders folders;
  // Sends one event with a text payload; failures are ignored by the caller.
  std::function<void(const std::string& event, const std::string& line)> emit;
  // The running pipelines, where trtexec is recorded while it runs.
  pipeline::RunningPipelines* pipelines = nullptr;
  // The build's children and cancel token: trtexec joins it. None: it belongs to no job.
  std::shared_ptr<process::JobGroup> group;
};

// Answers kEngineBuilt; every failure is one text (JobError): "trtexec failed with exit code: N"
// when trtexec fails, the lookup, path and argument texts before it starts.
std::string run_trtexec(const EngineBuildEnvironment& env, const types::BuildEngineOptions& options);

// "<app data>/.tavro/models/engine", created and fully resolved.
std::filesystem::path tensorrt_output_root(const EngineBuildEnvironment& env);

// The requested path (blank: `fallback`; relative: below the root) after checking that it names a
// file and that both its nearest existing ancestor and its (created) parent folder lie within the
// root. Links count as existing and are resolved, so no link can lead the output out of the root.
std::filesystem::path validate_tensorrt_output_path(const std::filesystem::path& root, const std::string& requested,
                                                    const std::filesystem::path& fallback);

// "<onnx stem>-<fp16|fp32>_<width>x<height>.engine" ("model" for a stem that is empty or not UTF-8).
std::string default_engine_file_name(const std::filesystem::path& onnx, bool fp16, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace tavro::jobs
