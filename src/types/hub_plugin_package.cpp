/*
 * Reads a downloaded plug-in package and renders its manifest as text for installation. The
 * manifest is kept as a generic value, so its members are not checked here.
 */
#include "types/hub_plugin_package.h"

#include "types/record_values.h"
#include "types/record_writer.h"

namespace tavro::types {

namespace {

using HubPackage = HubPluginPackage;
// A package may leave out "files", but must have "manifest". The file map names its reader
// explicitly, with text as the value type.
constexpr json::Field<HubPackage> kHubPackageFields[] = {
    json::required<&HubPackage::manifest>("manifest"),
    json::defaulted<&HubPackage::files, &read_map<std::string>>("files"),
};

}  // namespace

HubPluginPackage parse_hub_plugin_package(std::string_view text) { return json::read_from_text<HubPluginPackage>(text); }

std::string hub_package_manifest_text(const HubPluginPackage& package) { return pretty_text(generic_value(package.manifest)); }

}  // namespace tavro::types

namespace tavro::json {

const RecordSpec<types::HubPluginPackage>& RecordTraits<types::HubPluginPackage>::spec() {
  static const RecordSpec<types::HubPluginPackage> spec{"HubPluginPackage", types::kHubPackageFields};
  return spec;
}

}  // namespace tavro::json
