/*
 * Small stateless helpers that turn job texts and host folders into the paths and search places
 * the adapters work with. payload_or_named_model tells a path from a name with
 * is_custom_model_path and passes a path through pth_to_onnx_path, while engine_script_of leaves
 * the script search to locate_engine_script. Only model_places catches EngineError; from the other
 * helpers it reaches the caller.
 */
#include "core/engine/adapter_support.h"
#include "base/text/utf8.h"

#include "core/engine/engine_script.h"
#include "core/engine/engine_ids.h"
#include "core/engine/script_locator.h"
#include "core/models/model_names.h"

namespace tavro::engine {

namespace fs = std::filesystem;

models::ModelPlaces model_places(const EngineHost& host) {
  models::ModelPlaces places;
  places.local_data_dir = host.local_data_dir();
  places.resource_dir = host.resource_dir();
  places.current_dir = host.current_dir();
  try {
    places.app_data_dir = host.app_data_dir();
  } catch (const EngineError&) {
    places.app_data_dir.reset();
  }
  return places;
}

fs::path tensorrt_engine_dir(const EngineHost& host) { return host.app_data_dir() / ".tavro" / "models" / "engine"; }

std::string_view precision_word(bool fp16) { return fp16 ? "fp16" : "fp32"; }

std::string path_text(const fs::path& path) {
  const std::string& text = path.native();
  if (!text::is_valid_utf8(text)) throw EngineError("path contains invalid UTF-8 characters");
  return text;
}

std::string lossy_path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

bool is_custom_model_path(std::string_view text) {
  return text.find('\\') != std::string_view::npos || text.starts_with('/');
}

namespace {

// The last component of a path text; backslashes count as separators too, so that Windows-style
// custom model paths split the same way.
std::string_view last_component(std::string_view text) {
  // A text that ends in a separator gives an empty component: "models/" yields "", while
  // "C:\m\a.pth" yields "a.pth".
  auto cut = text.find_last_of("/\\");
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

}  // namespace

fs::path pth_to_onnx_path(const fs::path& path) {
  const std::string& text = path.native();
  std::string_view name = last_component(text);
  if (models::file_name_extension(name) != "pth") return path;
  // Cuts only the three letters and keeps the dot, so "/m/a.pth" becomes "/m/a." and then
  // "/m/a.onnx". Whether that file exists is not checked here.
  return fs::path(text.substr(0, text.size() - 3) + "onnx");
}

ResolvedEngineScript engine_script_of(const EngineHost& host, const PipelineJob& job, std::string_view engine_id) {
  ResolvedEngineScript resolved;
  resolved.script_path = locate_engine_script(host, engine_id, job.engine);
  if (is_community_engine(job.engine)) resolved.model_path = fs::path(job.custom_payload.value_or(job.model));
  return resolved;
}

fs::path payload_or_named_model(const PipelineJob& job, const std::function<fs::path(const std::string&)>& by_name) {
  if (!job.custom_payload) return by_name(job.model);
  // "/m/x.pth" is taken as a path and becomes "/m/x.onnx". "x.pth" and even "sub/x.pth" go to
  // by_name, because a forward slash counts only at the start.
  if (is_custom_model_path(*job.custom_payload)) return pth_to_onnx_path(fs::path(*job.custom_payload));
  return by_name(*job.custom_payload);
}

std::string model_stem(const fs::path& path) {
  return std::string(models::file_name_stem(last_component(path.native())));
}

void require_plain_model_name(std::string_view name) {
  // The dot names are compared whole, so "a..b" passes while ".." does not.
  bool bad = name == "." || name == ".." || name.find('/') != std::string_view::npos ||
             name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos;
  if (bad) {
    throw EngineError("Invalid model name '" + std::string(name) + "': names cannot contain path separators or '..'");
  }
}

std::string model_file_missing(std::string_view name) {
  return "Model file not found: " + std::string(name) + ". Download it on the Models page, or choose another model.";
}

std::vector<std::string> onnx_first_extensions() { return {"onnx", "pth", "param"}; }

}  // namespace tavro::engine

namespace tavro::engine {

bool path_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // Iterating "/a/b/" ends with an empty component that "/a/b/c" lacks at that place; without
    // this break nothing would lie inside a root written that way.
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator of the root
    // Whole components are compared, so "/a/bc" is not inside "/a/b" as a plain text prefix test
    // would say.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::function<bool()> gpu_test(const EngineHost& host) {
  // The host is captured by reference, so it must outlive the returned function. The GPU query
  // runs at each call, not here.
  return [&host] { return host.has_nvidia_gpu(); };
}

bool is_pytorch_backend(std::string_view backend) { return backend.size() >= 7 && backend.starts_with("pytorch"); }

}  // namespace tavro::engine
