/*
 * Turns an upscaling job into the script to run, the model file, the TensorRT engine path and the
 * JSON parameters. prepare converts a user's model where needed, resolve_script fills a
 * ResolvedEngineScript, and build_script_params writes that result and the job's settings into the
 * parameter object. Nothing is kept between the calls: each works from the host and the job, so
 * the same job has to be passed to all three.
 */
#include "core/engine/upscaling_engine_script.h"
#include "base/text/path_exists.h"

#include "core/engine/adapter_support.h"
#include "core/engine/engine_ids.h"
#include "core/engine/pth_conversion_step.h"
#include "core/engine/script_locator.h"
#include "core/models/model_mapping.h"
#include "core/models/model_search.h"

#include <optional>
#include <vector>

namespace tavro::engine {

namespace fs = std::filesystem;

namespace {

// A name mapped and searched; with a PyTorch backend a miss falls back to the engine id's .pth and
// then to the name itself, which the engine script resolves.
fs::path model_by_name(const EngineHost& host, const PipelineJob& job, const std::string& name,
                       const std::string& engine_id, bool pytorch) {
  // The list also sets what counts as a hit: PyTorch backends accept .pth, .onnx and .param files,
  // the others use the shared ONNX-first list.
  const std::vector<std::string> extensions =
      pytorch ? std::vector<std::string>{"pth", "onnx", "param"} : onnx_first_extensions();
  const models::ModelPlaces places = model_places(host);
  // The mapping takes the full engine label, backend suffix included, while the fallback search
  // below uses the bare engine id.
  std::string mapped = models::map_model_to_file(job.engine, name);
  if (auto hit = models::find_model_file(places, mapped, extensions)) return *hit;
  // Without PyTorch a miss is final; the message carries the name the job gave, not the mapped
  // file name.
  if (!pytorch) throw EngineError(model_file_missing(name));
  if (auto hit = models::find_model_file(places, engine_id, {"pth"})) return *hit;
  // The name goes on to the script unresolved, so it first has to pass as a plain model name.
  require_plain_model_name(name);
  return fs::path(name);
}

// A relative custom path: the working folder and up to seven ancestors, then the resource folder
// and its development layout; the first that exists, else the path as given.
fs::path locate_custom_path(const EngineHost& host, const fs::path& given) {
  if (given.is_absolute()) return given;
  if (auto cwd = host.current_dir()) {
    fs::path folder = *cwd;
    for (int level = 0; level < 8; ++level) {
      if (text::path_exists(folder / given)) return folder / given;
      // The parent of "/" is "/" itself, so the second test ends the climb there; a relative
      // folder runs out of parents and ends on the first.
      if (!folder.has_parent_path() || folder.parent_path() == folder) break;
      folder = folder.parent_path();
    }
  }
  if (auto resources = host.resource_dir()) {
    if (text::path_exists(*resources / given)) return *resources / given;
    if (text::path_exists(*resources / "_up_" / given)) return *resources / "_up_" / given;
  }
  return given;
}

}  // namespace

bool upscaling_model_is_searched(std::string_view engine_id) { return engine_id != "anime4k"; }

std::string upscaling_engine_file_name(const fs::path& model_file, bool fp16, std::uint32_t tile_width,
                                       std::uint32_t tile_height) {
  // Precision and tile size are part of the name, so one model has a separate engine file per
  // setting: stem "x4" with fp16 and 640 by 360 tiles begins "x4-fp16_640x360_trt_".
  return model_stem(model_file) + "-" + std::string(precision_word(fp16)) + "_" + std::to_string(tile_width) + "x" +
         std::to_string(tile_height) + "_trt_" + std::string(kTensorRtEngineTag) + ".engine";
}

void UpscalingEngineScript::prepare(const EngineHost& host, const PipelineJob& job) const {
  convert_custom_pth_model(host, job);
}

ResolvedEngineScript UpscalingEngineScript::resolve_script(const EngineHost& host, const PipelineJob& job) const {
  const fs::path engine_dir = tensorrt_engine_dir(host);
  const std::string engine_id = split_backend_suffix(job.engine);
  const std::string backend = normalize_backend_id(job.engine, gpu_test(host));
  const bool pytorch = is_pytorch_backend(backend);

  ResolvedEngineScript resolved;
  resolved.script_path = locate_engine_script(host, engine_id, job.engine);

  // A community engine gets its model text unchanged, with no mapping, search or name check, and
  // returns before engine_path is set.
  if (is_community_engine(job.engine)) {
    resolved.model_path = fs::path(job.custom_payload.value_or(job.model));
    return resolved;
  }

  if (!upscaling_model_is_searched(engine_id)) {
    const std::string& name = job.custom_payload ? *job.custom_payload : job.model;
    std::string mapped = models::map_model_to_file(job.engine, name);
    // Only a payload that counts as a custom path skips the plain-name check; a mode name from the
    // job or the payload has to pass it.
    if (!(job.custom_payload && is_custom_model_path(name))) require_plain_model_name(mapped);
    resolved.model_path = fs::path(mapped);
  } else if (!job.custom_payload) {
    resolved.model_path = model_by_name(host, job, job.model, engine_id, pytorch);
  } else if (!is_custom_model_path(*job.custom_payload)) {
    resolved.model_path = model_by_name(host, job, *job.custom_payload, engine_id, pytorch);
  } else {
    fs::path taken = locate_custom_path(host, fs::path(*job.custom_payload));
    // Only the path is worked out here. For a backend that needs ONNX it names the converted file,
    // and the conversion itself belongs to prepare.
    resolved.model_path = pytorch ? taken : pth_to_onnx_path(taken);
  }

  // Has to follow the branches above, since the file name is built from the model path they chose.
  resolved.engine_path =
      engine_dir / upscaling_engine_file_name(resolved.model_path, job.fp16, job.tile_width, job.tile_height);
  return resolved;
}

nlohmann::json UpscalingEngineScript::build_script_params(const EngineHost& host, const PipelineJob& job,
                                                          const ResolvedEngineScript& resolved) const {
  nlohmann::json params = nlohmann::json::object();
  params["file"] = path_text(job.input);
  params["gpu"] = job.device_id;
  params["engine"] = path_text(resolved.engine_path);
  params["engineName"] = job.engine;
  params["fp16"] = job.fp16;
  params["scale"] = job.scale;
  params["streams"] = job.streams;
  // The key is "onnx" whatever the model is: it may carry a .pth path or, for anime4k, a mapped
  // mode name.
  params["onnx"] = path_text(resolved.model_path);
  params["backend"] = normalize_backend_id(job.engine, gpu_test(host));
  params["frameskip"] = job.frameskip;
  params["tiling"] = job.tiling;
  params["tileHeight"] = job.tile_height;
  params["tileWidth"] = job.tile_width;
  params["maxResolution"] = job.max_resolution;
  params["experimentalSpandrelDirect"] = job.experimental_spandrel_direct;
  return params;
}

}  // namespace tavro::engine
