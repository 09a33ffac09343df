// The EngineHost of the running application: the application data folder of the application
// identifier, the executable's folder as resource folder, the XDG local data folder, the working
// folder and the GPU probes. The runtime's Python and the plug-in loader belong to other modules
// and are handed in.
#pragma once

#include "core/engine/engine_host.h"

#include <functional>
#include <string>

namespace tavro::engine {

using PythonRuntimeLocator = std::function<PythonRuntime()>;
using RuntimePluginLoader = std::function<LoadedPlugin(const std::string& plugin_id)>;

class SystemEngineHost : public EngineHost {
 public:
  // Without a plug-in loader, custom plug-in jobs fail with "Custom plugins are not available".
  explicit SystemEngineHost(PythonRuntimeLocator python, RuntimePluginLoader plugins = {});

  std::filesystem::path app_data_dir() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<std::filesystem::path> local_data_dir() const override;
  std::optional<std::filesystem::path> current_dir() const override;
  bool has_nvidia_gpu() const override;
  PythonRuntime locate_python_runtime() const override;
  LoadedPlugin load_runtime_plugin(const std::string& plugin_id) const override;

 private:
  PythonRuntimeLocator python_;
  RuntimePluginLoader plugins_;
};

}  // namespace tavro::engine
