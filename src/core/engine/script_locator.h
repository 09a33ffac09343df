// Finding the runtime's inference scripts: in the resource folder's "inference", in the
// development layout under the resource folder ("_up_/src/inference"), then in "src/inference"
// under the working folder and up to five of its ancestors.
#pragma once

#include "core/engine/engine_host.h"

#include <filesystem>
#include <string_view>

namespace tavro::engine {

// The first existing candidate for a script path relative to the inference folder (it may hold
// "..", as "../utils/convert_model_esrgan.py" does; the path is answered as joined). Throws
// EngineError("Could not locate inference script: " + name + ". Reinstall the runtime package that
// provides it on the Dependencies page.").
std::filesystem::path locate_inference_script(const EngineHost& host, std::string_view name);

// The script named after the engine id ("<id>.py"); for a community engine label, "community.py"
// when the engine has no script of its own. Throws EngineError as above.
std::filesystem::path locate_engine_script(const EngineHost& host, std::string_view engine_id, std::string_view label);

}  // namespace tavro::engine
