/*
 * Finds inference scripts by building an ordered list of possible places and returning the first
 * that exists. Engine scripts are looked up by engine id, with a common script as the second
 * choice for community engines.
 */
#include "core/engine/script_locator.h"
#include "base/text/path_exists.h"

#include "core/engine/engine_ids.h"
#include "core/engine/engine_script.h"
#include "core/models/model_roots.h"

#include <string>
#include <vector>

namespace tavro::engine {

namespace fs = std::filesystem;

namespace {

// Resource folders come before the working directory, so an installed script wins over one in a
// source tree.
std::vector<fs::path> script_candidates(const EngineHost& host, const fs::path& name) {
  std::vector<fs::path> candidates;
  if (auto resources = host.resource_dir()) {
    candidates.push_back(*resources / "inference" / name);
    candidates.push_back(*resources / "_up_" / "src" / "inference" / name);
  }
  if (auto cwd = host.current_dir()) {
    fs::path folder = *cwd;
    // Tries the working directory and up to five folders above it. The root is its own parent, so
    // the loop stops there instead of adding the same candidate again.
    for (int level = 0; level < 6; ++level) {
      candidates.push_back(folder / "src" / "inference" / name);
      if (!folder.has_parent_path() || folder.parent_path() == folder) break;
      folder = folder.parent_path();
    }
  }
  return candidates;
}

}  // namespace

fs::path locate_inference_script(const EngineHost& host, std::string_view name) {
  for (const fs::path& candidate : script_candidates(host, fs::path(std::string(name)))) {
    if (text::path_exists(candidate)) return candidate;
  }
  throw EngineError("Could not locate inference script: " + std::string(name) +
                    ". Reinstall the runtime package that provides it on the Dependencies page.");
}

fs::path locate_engine_script(const EngineHost& host, std::string_view engine_id, std::string_view label) {
  const std::string script = std::string(engine_id) + ".py";
  try {
    return locate_inference_script(host, script);
  } catch (const EngineError&) {
    // A community engine may bring its own script: "community:mynet" tries "mynet.py" first and
    // then "community.py". Other labels keep the first error, which names the script that was
    // wanted.
    if (is_community_engine(label)) return locate_inference_script(host, "community.py");
    throw;
  }
}

}  // namespace tavro::engine
