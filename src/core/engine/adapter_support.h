// Pieces the engine adapters share: the model places of the host, the TensorRT engine folder,
// text forms of paths, the engine's script, the test that tells a custom model path from a name
// and the model a payload names, and the check that keeps names from requests inside their folder.
#pragma once

#include "core/engine/engine_host.h"
#include "core/engine/engine_script.h"
#include "core/models/model_roots.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::engine {

// The version tag in the TensorRT engine file names.
inline constexpr std::string_view kTensorRtEngineTag = "10.14.1";

// The folders the model search derives its roots from; an unavailable application data folder
// only leaves out the marketplace fallback.
models::ModelPlaces model_places(const EngineHost& host);

// The application data folder joined with ".tavro", "models", "engine". Throws EngineError with
// the resolver's text when the application data folder is unknown.
std::filesystem::path tensorrt_engine_dir(const EngineHost& host);

// "fp16" or "fp32".
std::string_view precision_word(bool fp16);

// The path as UTF-8 text. Throws EngineError("path contains invalid UTF-8 characters").
std::string path_text(const std::filesystem::path& path);
// The path as text, invalid sequences replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

// A custom model text names a path when it holds a backslash or begins with '/'.
bool is_custom_model_path(std::string_view text);

// The path with an extension that is exactly "pth" replaced by "onnx"; other paths unchanged.
std::filesystem::path pth_to_onnx_path(const std::filesystem::path& path);

// The file stem of the path's last component ("" when it has none), by the model search's rule.
std::string model_stem(const std::filesystem::path& path);

// Model names that end up as path components (engine file names, bare model names handed to a
// script) must stay in their folder: no '/' or '\', no NUL, and not "." or "..". Throws
// EngineError("Invalid model name '<name>': names cannot contain path separators or '..'").
void require_plain_model_name(std::string_view name);

// The failure of a model search, with what the user can do about it: "Model file not found: <name>.
// Download it on the Models page, or choose another model."
std::string model_file_missing(std::string_view name);

// The script of the job's engine (`engine_id`: its label without the backend suffix); for a
// community engine also its model, the payload's text or else the model text as given, which is
// all such an engine needs resolved.
ResolvedEngineScript engine_script_of(const EngineHost& host, const PipelineJob& job, std::string_view engine_id);

// The model a job names in its custom payload: a custom .pth path answers its ONNX file beside it
// (pth_to_onnx_path), any other text is a model name for `by_name`, as is the job's model when it
// has no payload.
std::filesystem::path payload_or_named_model(const PipelineJob& job,
                                             const std::function<std::filesystem::path(const std::string&)>& by_name);

// Accepted model extensions.
std::vector<std::string> onnx_first_extensions();  // "onnx", "pth", "param"

}  // namespace tavro::engine

namespace tavro::engine {

// Whether `path` lies inside `root` (or is it); both canonical.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root);

// A GPU test bound to the host, for normalize_backend_id.
std::function<bool()> gpu_test(const EngineHost& host);

// Whether the backend id loads PyTorch models itself ("pytorch", "pytorch-cuda").
bool is_pytorch_backend(std::string_view backend);

}  // namespace tavro::engine
