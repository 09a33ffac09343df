/*
 * Adapts the plug-in service to the types that the jobs and the engine take. The two lookups each
 * build their PluginEnvironment from the system anew, so no state is kept between calls. The
 * catalog's methods let the service's exceptions pass through unchanged, while the loader turns a
 * PluginError into the engine's own error type.
 */
#include "core/jobs/installed_plugins.h"

#include "core/engine/engine_script.h"
#include "core/plugins/plugin_service.h"

namespace tavro::jobs {

InstalledPlugin FolderPluginCatalog::find_installed_plugin(const std::string& plugin_id) const {
  plugins::FoundPlugin found = plugins::find_installed_plugin(plugins::PluginEnvironment::from_system(), plugin_id);
  return InstalledPlugin{std::move(found.manifest), std::move(found.folder)};
}

void FolderPluginCatalog::validate_plugin_parameter(const types::PluginParameter& parameter,
                                                    const std::optional<nlohmann::json>& value) const {
  plugins::validate_plugin_parameter(parameter, value);
}

engine::LoadedPlugin load_installed_plugin(const std::string& plugin_id) {
  try {
    plugins::LoadedRuntimePlugin loaded = plugins::load_runtime_plugin(plugins::PluginEnvironment::from_system(), plugin_id);
    // The engine sees just these four manifest fields; a script that needs another one must have
    // it added here.
    nlohmann::json manifest = nlohmann::json::object();
    manifest["id"] = loaded.manifest.id;
    manifest["name"] = loaded.manifest.name;
    manifest["kind"] = loaded.manifest.kind;
    manifest["entry_script"] = loaded.manifest.entry_script;
    return engine::LoadedPlugin{loaded.plugin_root, loaded.entry_script_path, std::move(manifest)};
  } catch (const plugins::PluginError& e) {
    throw engine::EngineError(e.what());
  }
}

}  // namespace tavro::jobs
