// The engine-adapter interface. For every run the pipeline takes the adapter of the job's kind
// from the table below and calls, in this order and each at most once:
//   prepare             (left out when a warm runner of the same shape was already prepared)
//   resolve_script      the VapourSynth script, the model and the TensorRT engine file
//   build_script_params the parameter object the script reads (the pipeline adds "sdrToHdr10")
// Adapters are stateless; one shared instance of each serves every run, from any thread.
//
// Failures are EngineError exceptions whose what() is the exact failure text; the pipeline ends
// the run with it unchanged.
#pragma once

#include "core/engine/engine_host.h"
#include "core/engine/job_kind.h"
#include "core/engine/pipeline_job.h"

#include "base/json/json_types.h"
#include "base/named_error.h"

#include <filesystem>
#include <string>

namespace tavro::engine {

using EngineError = base::NamedError<struct EngineErrorTag>;

// The answer of resolve_script.
struct ResolvedEngineScript {
  // The VapourSynth script VSPipe runs (Custom: the plug-in runner script).
  std::filesystem::path script_path;
  // The model file, or a bare model or folder name where no file is looked up; empty for the
  // effect kinds (Custom: the plug-in's entry script). Logged as "[tavro] Model: ".
  std::filesystem::path model_path;
  // The TensorRT engine file, empty where none applies (Custom: the plug-in's root folder).
  std::filesystem::path engine_path;

  bool operator==(const ResolvedEngineScript&) const = default;
};

class EngineScript {
 public:
  virtual ~EngineScript() = default;

  // Preparation before the script can run. Blocks for as long as the work takes (the upscaling
  // adapter may run a model conversion child), so call it off the async runtime's workers.
  // The default does nothing. Throws EngineError.
  virtual void prepare(const EngineHost& host, const PipelineJob& job) const;

  // Throws EngineError ("Model file not found: ...", "Could not locate inference script: ...").
  virtual ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const = 0;

  // A JSON object whose members are kept sorted by key (nlohmann::json's std::map), as the
  // parameter file lists them. Expects the ResolvedEngineScript of the same job. Fails only when a
  // path cannot be written as text: EngineError("path contains invalid UTF-8 characters").
  virtual nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                             const ResolvedEngineScript& resolved) const = 0;
};

// The shared adapter of a kind: Upscaling, Interpolation, Restoration, ColorCorrection and
// ChromaKey have one each, Sharpening to Descale share one, Custom has its own.
const EngineScript& engine_script_for(JobKind kind);

}  // namespace tavro::engine
