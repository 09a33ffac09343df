// The adapter of frame-interpolation jobs (RIFE, CAIN, GMFSS, VFIMamba, EMA-VFI, IFRNet, ...):
// the engine's script, the model file or bare model name, the TensorRT engine file and the
// parameter object.
#pragma once

#include "core/engine/engine_script.h"

#include <string>
#include <string_view>

namespace tavro::engine {

class InterpolationEngineScript : public EngineScript {
 public:
  ResolvedEngineScript resolve_script(const EngineHost& host, const PipelineJob& job) const override;
  nlohmann::json build_script_params(const EngineHost& host, const PipelineJob& job,
                                     const ResolvedEngineScript& resolved) const override;
};

// Whether the adapter looks a named model of this engine (a base id such as "cain") up in the model
// folders; the other engines' scripts take the name, mapped or not, and find their weights themselves.
bool interpolation_model_is_searched(std::string_view engine_id);

// "interp_<model>_<fp16|fp32>_10.14.1.engine".
std::string interpolation_engine_file_name(const std::string& model, bool fp16);

}  // namespace tavro::engine
