/*
 * Prepares restoration runs: resolve_script finds the script and the model and names the engine
 * file after that model, then build_script_params combines the engine path with the job's
 * settings. The engine id derived from the label decides whether a model name is searched for on
 * disk or handed over as a mapped name. The strength is brought into a whole percentage on its way
 * into the parameters.
 */
#include "core/engine/restoration_engine_script.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/script_locator.h"
#include "core/models/model_mapping.h"
#include "core/models/model_search.h"

#include <cmath>

namespace tavro::engine {

namespace fs = std::filesystem;

namespace {

// Shared by the job's model name and a custom name. Both are mapped first; engines that are not
// searched get the mapped name back after a plain-name check, and for the others a miss is
// reported under the requested name.
fs::path model_by_name(const EngineHost& host, const PipelineJob& job, const std::string& engine_id,
                       const std::string& name) {
  std::string mapped = models::map_model_to_file(job.engine, name);
  if (!restoration_model_is_searched(engine_id)) {
    require_plain_model_name(mapped);
    return fs::path(mapped);
  }
  if (auto hit = models::find_model_file(model_places(host), mapped, onnx_first_extensions())) return *hit;
  throw EngineError(model_file_missing(name));
}

}  // namespace

bool restoration_model_is_searched(std::string_view engine_id) {
  return engine_id != "fmnet" && engine_id != "deepdeband";
}

std::string restoration_engine_file_name(const fs::path& model_file, bool fp16) {
  return model_stem(model_file) + "_" + std::string(precision_word(fp16)) + "_trt_" + std::string(kTensorRtEngineTag) +
         ".engine";
}

std::uint32_t restoration_strength(std::optional<float> strength) {
  if (!strength) return 25;
  double value = std::round(static_cast<double>(*strength));
  // The limits must come before the cast, because converting a negative, oversized or NaN double
  // to an unsigned integer is undefined. Examples: 24.5 gives 25, -3 gives 0 and 150 gives 100.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 100) return 100;
  return static_cast<std::uint32_t>(value);
}

ResolvedEngineScript RestorationEngineScript::resolve_script(const EngineHost& host, const PipelineJob& job) const {
  const fs::path engine_dir = tensorrt_engine_dir(host);
  const std::string engine_id = split_backend_suffix(job.engine);

  ResolvedEngineScript resolved;
  resolved.script_path = locate_engine_script(host, engine_id, job.engine);

  // Returns before the plain-name check and the engine file name, so a community model may be a
  // path and engine_path stays empty.
  if (is_community_engine(job.engine)) {
    resolved.model_path = fs::path(job.custom_payload.value_or(job.model));
    return resolved;
  }

  // The model text reaches the script as a bare name.
  require_plain_model_name(job.model);
  // There are three sources for the model: the job's own name, a custom path used without a
  // search, or a custom name treated like the job's own.
  if (!job.custom_payload) {
    resolved.model_path = model_by_name(host, job, engine_id, job.model);
  } else if (is_custom_model_path(*job.custom_payload)) {
    resolved.model_path = pth_to_onnx_path(fs::path(*job.custom_payload));
  } else {
    resolved.model_path = model_by_name(host, job, engine_id, *job.custom_payload);
  }
  // Has to follow the model choice, since the file name is built from the stem of model_path; a
  // custom model thus gets an engine file named after itself.
  resolved.engine_path = engine_dir / restoration_engine_file_name(resolved.model_path, job.fp16);
  return resolved;
}

nlohmann::json RestorationEngineScript::build_script_params(const EngineHost& host, const PipelineJob& job,
                                                            const ResolvedEngineScript& resolved) const {
  nlohmann::json params = nlohmann::json::object();
  params["file"] = path_text(job.input);
  params["engine"] = path_text(resolved.engine_path);
  params["engineName"] = job.engine;
  params["model"] = job.model;
  params["streams"] = job.streams;
  params["backend"] = normalize_backend_id(job.engine, gpu_test(host));
  params["strength"] = restoration_strength(job.strength);
  params["framerate"] = 0u;
  params["maxResolution"] = job.max_resolution;
  return params;
}

}  // namespace tavro::engine
