// The engine host of the running application: its folders, the runtime's Python found by the
// Python runtime lookup, the NVIDIA GPU probe, and the plug-in loader and the job's group given at
// construction.
#pragma once

#include "core/engine/engine_host.h"

#include <functional>
#include <memory>
#include <string>

namespace tavro::pipeline {

class SystemEngineHost final : public engine::EngineHost {
 public:
  using PluginLoader = std::function<engine::LoadedPlugin(const std::string& plugin_id)>;
  // Without a loader, custom plug-ins cannot run: load_runtime_plugin fails with a text saying so.
  explicit SystemEngineHost(PluginLoader plugin_loader = {}, std::shared_ptr<process::JobGroup> group = nullptr);

  std::filesystem::path app_data_dir() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  std::optional<std::filesystem::path> local_data_dir() const override;
  std::optional<std::filesystem::path> current_dir() const override;
  bool has_nvidia_gpu() const override;
  engine::PythonRuntime locate_python_runtime() const override;
  engine::LoadedPlugin load_runtime_plugin(const std::string& plugin_id) const override;
  std::shared_ptr<process::JobGroup> job_group() const override { return group_; }

 private:
  PluginLoader plugin_loader_;
  std::shared_ptr<process::JobGroup> group_;
};

}  // namespace tavro::pipeline
