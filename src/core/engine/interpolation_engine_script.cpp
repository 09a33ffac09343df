/*
 * Prepares frame-interpolation runs in two steps: resolve_script finds the script, model and
 * engine file, and build_script_params writes those paths and the job's settings into a JSON
 * object. The engine id derived from the job's label selects both the script and the way the model
 * name is treated: passed on unchanged, mapped to another name, or mapped and then searched for on
 * disk. Both steps derive the id from the same label, so they agree on the engine.
 */
#include "core/engine/interpolation_engine_script.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/script_locator.h"
#include "core/models/model_mapping.h"
#include "core/models/model_search.h"

#include <array>
#include <algorithm>

namespace tavro::engine {

namespace fs = std::filesystem;

namespace {

// Engines whose scripts take the mapped model name as it is, without a file search.
constexpr std::array<std::string_view, 9> kMappedOnly{"ema",    "drba",   "dain",   "vfss",    "umss",
                                                      "gmfss", "ifrnet", "ifunet", "vfimamba"};

constexpr double kDefaultSensitivity = 0.1;

// Searches for the mapped name, but the error reports the name as it was requested, which is the
// one the user knows.
fs::path searched_model(const EngineHost& host, const PipelineJob& job, const std::string& name) {
  std::string mapped = models::map_model_to_file(job.engine, name);
  if (auto hit = models::find_model_file(model_places(host), mapped, onnx_first_extensions())) return *hit;
  throw EngineError(model_file_missing(name));
}

}  // namespace

// Searching is the default: an engine id that is neither "rife" nor in kMappedOnly counts as
// searched. "rife" is tested apart because its name is not even mapped, so a new engine whose
// script loads its own weights has to be added to the list.
bool interpolation_model_is_searched(std::string_view engine_id) {
  return engine_id != "rife" && std::find(kMappedOnly.begin(), kMappedOnly.end(), engine_id) == kMappedOnly.end();
}

std::string interpolation_engine_file_name(const std::string& model, bool fp16) {
  return "interp_" + model + "_" + std::string(precision_word(fp16)) + "_" + std::string(kTensorRtEngineTag) +
         ".engine";
}

ResolvedEngineScript InterpolationEngineScript::resolve_script(const EngineHost& host, const PipelineJob& job) const {
  const fs::path engine_dir = tensorrt_engine_dir(host);
  const std::string engine_id = split_backend_suffix(job.engine);

  ResolvedEngineScript resolved;
  resolved.script_path = locate_engine_script(host, engine_id, job.engine);

  // Community engines leave before the plain-name checks, so their model text may be a path, and
  // their engine_path stays empty.
  if (is_community_engine(job.engine)) {
    resolved.model_path = fs::path(job.custom_payload.value_or(job.model));
    return resolved;
  }

  // The model text names the engine file and, for several engines, reaches the script as a bare
  // name, as the scene-detection model does.
  require_plain_model_name(job.model);
  require_plain_model_name(job.scene_model);
  if (engine_id == "rife") {
    resolved.model_path = fs::path(job.model);
  } else if (!interpolation_model_is_searched(engine_id)) {
    // The check on job.model does not cover what the mapping returns, so the mapped name is
    // checked again before it is passed on as a bare name.
    std::string mapped = models::map_model_to_file(job.engine, job.model);
    require_plain_model_name(mapped);
    resolved.model_path = fs::path(mapped);
  } else if (!job.custom_payload) {
    resolved.model_path = searched_model(host, job, job.model);
  } else if (is_custom_model_path(*job.custom_payload)) {
    // A custom path is taken as given, with its ONNX counterpart in place of a .pth file; the
    // model folders are not searched.
    resolved.model_path = pth_to_onnx_path(fs::path(*job.custom_payload));
  } else {
    resolved.model_path = searched_model(host, job, *job.custom_payload);
  }

  resolved.engine_path = engine_dir / interpolation_engine_file_name(job.model, job.fp16);
  return resolved;
}

nlohmann::json InterpolationEngineScript::build_script_params(const EngineHost& host, const PipelineJob& job,
                                                              const ResolvedEngineScript& resolved) const {
  const std::string engine_id = split_backend_suffix(job.engine);
  const std::string backend = normalize_backend_id(job.engine, gpu_test(host));

  nlohmann::json params = nlohmann::json::object();
  params["backend"] = backend;
  params["dedupMode"] = job.dedup_mode;
  params["dedupThreshold"] = job.dedup_threshold;
  params["engine"] = path_text(resolved.engine_path);
  params["engineName"] = job.engine;
  params["file"] = path_text(job.input);
  params["gpu"] = job.device_id;
  params["halfPrecision"] = job.fp16;
  params["loop"] = job.loop_interpolation;
  params["maxResolution"] = job.max_resolution;
  params["mlSceneDetection"] = job.ml_scene_detection;
  params["model"] = job.model;
  // The multiplier is at least 2: scales 0, 1 (a fresh job's default) and 2 all give 2, while 3
  // gives 3.
  params["multi"] = job.scale >= 3 ? job.scale : 2u;
  params["onnx"] = path_text(resolved.model_path);
  params["rife_tta"] = job.rife_tta;
  params["rife_uhd"] = job.rife_uhd;
  params["sc"] = job.scene_detection;
  params["sceneModel"] = job.scene_model;
  // This flag tells whether the job set a value at all, so a strength of 0 still gives true; the
  // next member then carries either that value or the default.
  params["sensitivity"] = job.strength.has_value();
  params["sensitivityValue"] = job.strength ? static_cast<double>(*job.strength) : kDefaultSensitivity;
  params["skip"] = job.frameskip;
  params["streams"] = job.streams;
  // These two engines get the mapped model name, replacing the "model" member set above. "trt"
  // compares the whole backend id, so "trt-rtx" gives false.
  if (engine_id == "gmfss") {
    params["trt"] = backend == "trt";
    params["model"] = models::map_model_to_file(job.engine, job.model);
  } else if (engine_id == "vfimamba") {
    params["model"] = models::map_model_to_file(job.engine, job.model);
  }
  return params;
}

}  // namespace tavro::engine
