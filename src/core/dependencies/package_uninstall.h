// Removing installed packages and single installed dependencies. Only recorded paths strictly
// inside the external runtime folder are ever deleted, links are deleted as links, and what
// another recorded package still uses stays.
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/operation_lock.h"
#include "core/dependencies/set_aside.h"
#include "types/dependency_manifest.h"

#include <map>
#include <string>
#include <vector>

namespace tavro::dependencies {

using PackageRecords = std::map<std::string, types::InstalledPackageRecord>;

// Whether a recorded package other than `package_id` records a dependency of this kind and name.
bool dependency_shared_with_other_package(const PackageRecords& packages, const std::string& package_id,
                                          types::DependencyType type, const std::string& package_name);

// Removes one installed dependency: its recorded paths (files and links as entries, folders with
// their contents), or, for a Python package, its uninstall through uv. With `aside`, files and
// folders are moved there instead of deleted. Throws DependencyError.
void uninstall_package_dependencies(const DependencyEnvironment& env, const std::filesystem::path& external_root,
                                    const package_registry::DependencyDef& dependency, const std::vector<std::string>& installed_paths,
                                    const package_registry::CatalogTarget& target, SetAside* aside = nullptr);

// The removal behind `uninstall_packages`: under the lock, every named optional package that is
// recorded loses its dependencies (shared ones kept) and its record entry; the record is written
// after each removed package and once at the end.
void uninstall_runtime_packages(const DependencyEnvironment& env, DependencyOperationLock& lock,
                                const std::vector<std::string>& package_ids);

// A definition built from a recorded dependency, for removals the catalog no longer describes.
package_registry::DependencyDef definition_from_record(const types::InstalledDependencyRecord& record);

}  // namespace tavro::dependencies
