// Turning one effect step of a studio plan into the pipeline job that renders it: interpolation
// defaults, the job kind of the step type, the engine settings and the effect payload, and the
// switch from a TensorRT backend whose engine was never built to one that needs no built engine.
#pragma once

#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"
#include "core/engine/pipeline_job.h"
#include "types/studio_pipeline_step.h"

#include <functional>
#include "base/json/json_types.h"
#include <string>

namespace tavro::studio {

// The run settings the mapping reads.
struct StepRunSettings {
  std::uint32_t max_resolution = 0;
  bool fp16 = false;
};

// For "interpolation" only: engine "rife", a model after the engine's family, multiplier 2.
void fill_interpolation_step_defaults(types::StudioPipelineStep& step);

// Throws std::runtime_error "Unsupported studio step type '<type>'".
engine::JobKind studio_step_job_kind(const std::string& type);

// The step's scale number ("2x" when absent). Throws std::runtime_error with the scale texts.
std::uint32_t studio_step_scale(const types::StudioPipelineStep& step);

// The effect parameter object: the step's plug-in parameters, then every named setting the step
// has (a named setting wins over a plug-in parameter of the same key).
nlohmann::json studio_step_effect_params(const types::StudioPipelineStep& step);

// The effect payload text: {"params":...,"plugin_kind":...,"repo_root_override":...}, compact.
std::string studio_step_effect_payload(const types::StudioPipelineStep& step);

// Writes the engine settings of `step` into `job`, a new job (dedup off, 512-pixel tiles and the
// other engine switches off keep its defaults). Throws std::runtime_error.
void studio_step_job(const types::StudioPipelineStep& step, const StepRunSettings& settings, engine::PipelineJob& job);

// Replaces a TensorRT backend whose engine file is missing by the first fallback that differs
// ("ort-cuda", "dml", "ncnn", "cpu" with an NVIDIA GPU; "dml", "ncnn", "cpu" without) and logs it.
void resolve_trt_engine_fallback(const engine::EngineHost& host, const engine::EngineScript& adapter,
                                 engine::PipelineJob& job, const std::function<void(const std::string&)>& log);

}  // namespace tavro::studio
