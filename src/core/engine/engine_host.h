// What the engine adapters need of the application: its folders, the GPU test, the runtime's
// Python interpreter and the installed plug-ins. The pipeline hands one host to every adapter
// call; tests substitute their own.
#pragma once

#include "base/json/json_types.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tavro::process {
class JobGroup;
}

namespace tavro::engine {

// The runtime's Python interpreter and the home folder that holds its library and packages.
struct PythonRuntime {
  std::filesystem::path interpreter;
  std::filesystem::path home;
};

// An installed processing plug-in as the plug-in loader answers it: canonical root folder,
// canonical entry script inside it, and the manifest.
struct LoadedPlugin {
  std::filesystem::path root;
  std::filesystem::path entry_script;
  nlohmann::json manifest;
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // The application data folder. Throws EngineError with the resolver's text when it is unknown.
  virtual std::filesystem::path app_data_dir() const = 0;
  // The application's resource folder, when known.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // The per-user local application data folder, when known.
  virtual std::optional<std::filesystem::path> local_data_dir() const = 0;
  // The working folder, when it can be determined.
  virtual std::optional<std::filesystem::path> current_dir() const = 0;
  // Whether the machine has an NVIDIA GPU; may start short-lived system queries.
  virtual bool has_nvidia_gpu() const = 0;
  // The runtime's Python. Throws EngineError ("Could not locate bundled Python environment").
  virtual PythonRuntime locate_python_runtime() const = 0;
  // Finds and checks an installed plug-in by id. Throws EngineError with the loader's text.
  virtual LoadedPlugin load_runtime_plugin(const std::string& plugin_id) const = 0;
  // The children and cancel token of the job this host serves: every child an adapter starts
  // (the runtime's Python included) joins it. None: the children belong to no job.
  virtual std::shared_ptr<process::JobGroup> job_group() const { return nullptr; }
};

}  // namespace tavro::engine
