// The adapter of restoration jobs (denoising, deblocking, debanding): the engine's script, the
// model file, its TensorRT engine file and the parameter object with the strength in percent.
#pragma once

#include "core/engine/engine_script.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::engine {

class RestorationEngineScript : public EngineScript {
 public:
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

// Whether the adapter looks a named model of this engine (a base id such as "dpir") up in the model
// folders; the scripts of FMNet and DeepDeband take the mapped name and find their weights themselves.
bool restoration_model_is_searched(std::string_view engine_id);

// "<stem>_<fp16|fp32>_trt_10.14.1.engine".
std::string restoration_engine_file_name(const std::filesystem::path& model_file, bool fp16);

// The strength the script gets: the job's percentage rounded (halves away from zero) and limited
// to 0..100; 25 without one; 0 for a value that is not a number.
std::uint32_t restoration_strength(std::optional<float> strength);

}  // namespace tavro::engine
