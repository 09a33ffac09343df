/*
 * Answers what the engine adapters ask about their surroundings by forwarding to the platform
 * probes, the process state and two callables handed in at construction. The resource, local data
 * and working folders come back empty when unknown, whereas a missing application data folder,
 * Python locator or plug-in loader throws EngineError.
 */
#include "core/engine/system_engine_host.h"

#include "core/engine/engine_script.h"
#include "platform/gpu/gpu_probes.h"
#include "platform/known_folders.h"

#include <system_error>

namespace tavro::engine {

namespace fs = std::filesystem;

SystemEngineHost::SystemEngineHost(PythonRuntimeLocator python, RuntimePluginLoader plugins)
    : python_(std::move(python)), plugins_(std::move(plugins)) {}

fs::path SystemEngineHost::app_data_dir() const {
  if (auto folder = platform::app_data_dir()) return *folder;
  throw EngineError("Failed to resolve the application data directory");
}

std::optional<fs::path> SystemEngineHost::resource_dir() const {
  std::error_code ec;
  // The kernel's link names the running binary itself, so the answer depends neither on the
  // working folder nor on argv[0].
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<fs::path> SystemEngineHost::local_data_dir() const { return platform::local_data_dir(); }

std::optional<fs::path> SystemEngineHost::current_dir() const {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

bool SystemEngineHost::has_nvidia_gpu() const { return platform::detect_nvidia_gpu(); }

PythonRuntime SystemEngineHost::locate_python_runtime() const {
  if (!python_) throw EngineError("Could not locate bundled Python environment");
  return python_();
}

LoadedPlugin SystemEngineHost::load_runtime_plugin(const std::string& plugin_id) const {
  // Calling an empty std::function would throw std::bad_function_call; this test gives the caller
  // an EngineError instead.
  if (!plugins_) throw EngineError("Custom plugins are not available");
  return plugins_(plugin_id);
}

}  // namespace tavro::engine
