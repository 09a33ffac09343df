// The optional packages made from the upstream repositories of the engine runtime catalog
// document: the repository's archive and one Python dependency per pinned package.
#pragma once

#include "core/package_registry/catalog_types.h"
#include "types/runtime_catalog_document.h"

#include <optional>
#include <string_view>

namespace tavro::package_registry {

// The text of src/shared/engine_runtime_catalog.json, compiled in.
std::string_view engine_runtime_catalog_text();

// Nothing for the repositories that get no package (compared without regard to ASCII case):
// "corridorkey", "tavro-vfi-next", "dain-ncnn-vulkan", "depth-anything-v2".
std::optional<DependencyPackageDef> upstream_repo_package(types::RuntimeCatalogUpstreamRepoEntry entry,
                                                          const CatalogSettings& settings);

}  // namespace tavro::package_registry
