// The upscaling adapter's preparation: when a job names its own PyTorch model (custom model text
// ending in ".pth") and the backend reads ONNX, the model is converted to an ONNX file beside it
// before the engine script runs. Every other job passes at once.
#pragma once

#include "core/engine/engine_host.h"
#include "core/engine/pipeline_job.h"

namespace tavro::engine {

// Blocks while the conversion runs. Throws EngineError with the failure text.
void convert_custom_pth_model(const EngineHost& host, const PipelineJob& job);

}  // namespace tavro::engine
