// The installed plug-ins as the jobs use them: the catalog the effect job checks requests against
// and the loader the custom plug-in adapter runs, both reading the plugins folder of the
// application data folder afresh on every call.
#pragma once

#include "core/jobs/plugin_catalog.h"
#include "core/engine/engine_host.h"

#include <string>

namespace tavro::jobs {

class FolderPluginCatalog final : public PluginCatalog {
 public:
  InstalledPlugin find_installed_plugin(const std::string& plugin_id) const override;
  void validate_plugin_parameter(const types::PluginParameter& parameter,
                                 const std::optional<nlohmann::json>& value) const override;
};

// Throws engine::EngineError with the loader's text.
engine::LoadedPlugin load_installed_plugin(const std::string& plugin_id);

}  // namespace tavro::jobs
