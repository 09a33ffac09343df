/*
 * Answers an engine's questions about the machine by passing them on to the platform, GPU and
 * Python lookups. Folders are looked up again on each call, as this class keeps only the plug-in
 * loader and the job group. A missing application data folder, Python runtime or plug-in loader is
 * reported as EngineError, while the other folders may simply be absent.
 */
#include "core/pipeline/system_engine_host.h"

#include "core/engine/engine_script.h"
#include "core/python_runtime/host_folders.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "platform/gpu/gpu_probes.h"
#include "platform/known_folders.h"

namespace tavro::pipeline {

SystemEngineHost::SystemEngineHost(PluginLoader plugin_loader, std::shared_ptr<process::JobGroup> group)
    : plugin_loader_(std::move(plugin_loader)), group_(std::move(group)) {}

std::filesystem::path SystemEngineHost::app_data_dir() const {
  if (auto dir = platform::app_data_dir()) return *dir;
  throw engine::EngineError("Failed to resolve the application data folder: neither XDG_DATA_HOME nor HOME is set");
}

std::optional<std::filesystem::path> SystemEngineHost::resource_dir() const {
  return python_runtime::current_host_folders().resource_dir;
}

std::optional<std::filesystem::path> SystemEngineHost::local_data_dir() const { return platform::local_data_dir(); }

std::optional<std::filesystem::path> SystemEngineHost::current_dir() const {
  return python_runtime::current_host_folders().current_dir;
}

bool SystemEngineHost::has_nvidia_gpu() const { return gpu::detect_nvidia_gpu(); }

engine::PythonRuntime SystemEngineHost::locate_python_runtime() const {
  try {
    // Takes the folders as they are at this call, so a changed current directory counts in the
    // next lookup.
    python_runtime::PythonRuntime r = python_runtime::locate_python_runtime(python_runtime::current_host_folders());
    return {r.executable, r.home};
  } catch (const python_runtime::PythonRuntimeError& e) {
    // Lookup failures change type here but keep their text, so callers need to handle EngineError
    // alone.
    throw engine::EngineError(e.what());
  }
}

engine::LoadedPlugin SystemEngineHost::load_runtime_plugin(const std::string& plugin_id) const {
  if (!plugin_loader_) throw engine::EngineError("Custom plugins are not available: no plugin loader for " + plugin_id);
  return plugin_loader_(plugin_id);
}

}  // namespace tavro::pipeline
