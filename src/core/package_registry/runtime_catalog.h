// The built-in runtime package catalog: nine packages, then one optional package per upstream
// repository of the embedded engine runtime catalog document. Plain data built anew on every call
// and owned by the caller; narrowed to the machine before use.
#pragma once

#include "core/package_registry/catalog_types.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavro::package_registry {

// The nine built-in packages followed by the upstream-repository packages, `installed` false.
// The embedded document always reads; should it not, this throws std::logic_error with
// "Failed to parse src/shared/engine_runtime_catalog.json for upstream repo package generation: ".
std::vector<DependencyPackageDef> build_runtime_catalog(const CatalogSettings& settings);

// Every package in catalog order, each keeping only the dependencies of `target`: platform and
// architecture absent or equal (byte for byte), GPU class absent, "any", or matching the target.
std::vector<DependencyPackageDef> filter_runtime_catalog(const CatalogTarget& target, const CatalogSettings& settings);
bool dependency_applies(const DependencyDef& dependency, const CatalogTarget& target);

// "{platform}", then "{arch}", then "{archFolder}" ("windows-x86" for every target) replaced.
std::string expand_platform_placeholders(std::string_view text, const CatalogTarget& target);

// The runtime asset address of a release tag and asset name.
std::string asset_download_url(const CatalogSettings& settings, std::string_view tag, std::string_view asset);

}  // namespace tavro::package_registry
