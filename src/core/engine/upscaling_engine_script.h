// The adapter of upscaling jobs: the engine's script, the model file found by name in the model
// roots or taken from the path the user gave, its TensorRT engine file, and the parameter object.
// prepare converts a user's PyTorch model to ONNX when the backend needs ONNX.
#pragma once

#include "core/engine/engine_script.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::engine {

class UpscalingEngineScript : public EngineScript {
 public:
  void prepare(const EngineHost& host, const PipelineJob& job) const override;
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

// Whether the adapter looks a named model of this engine (a base id such as "esrgan") up in the model
// folders: every engine but Anime4K, whose script takes the mode name. With a PyTorch backend a
// name the search misses still reaches the script, which resolves it itself.
bool upscaling_model_is_searched(std::string_view engine_id);

// "<stem>-<fp16|fp32>_<tile width>x<tile height>_trt_10.14.1.engine".
std::string upscaling_engine_file_name(const std::filesystem::path& model_file, bool fp16, std::uint32_t tile_width,
                                       std::uint32_t tile_height);

}  // namespace tavro::engine
