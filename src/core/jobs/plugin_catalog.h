// The installed processing plug-ins as the effect job checks them: lookup by id and the check of
// one declared parameter against a requested value. The plug-in service provides the real catalog;
// the effect job only reads through this seam.
#pragma once

#include "types/plugin_manifest.h"

#include "base/json/json_types.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::jobs {

struct InstalledPlugin {
  types::PluginManifest manifest;  // normalised
  std::filesystem::path folder;
};

class PluginCatalog {
 public:
  virtual ~PluginCatalog() = default;
  // Throws std::exception: "Plugin not found: <id>", or the plug-in folder's error text.
  virtual InstalledPlugin find_installed_plugin(const std::string& plugin_id) const = 0;
  // Throws std::exception with the parameter's failure text ("Missing required plugin parameter
  // '<id>'", ...); an absent value is none.
  virtual void validate_plugin_parameter(const types::PluginParameter& parameter,
                                         const std::optional<nlohmann::json>& value) const = 0;
};

inline constexpr const char* kNoPluginCatalogText = "Custom plugins are not available: the plugin service is not running";

}  // namespace tavro::jobs
