// Installing runtime packages: required packages that need it are added, every id is checked
// before anything changes, and each package is downloaded, cleared of dependencies it no longer
// lists, installed dependency by dependency, recorded and written. A failure rolls the package's
// installs of this run back; packages finished before it stay installed and recorded.
#pragma once

#include "core/dependencies/artifact_download.h"
#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/operation_lock.h"
#include "core/dependencies/package_uninstall.h"

#include <map>
#include <string>
#include <vector>

namespace tavro::dependencies {

// Throws DependencyError with the first failure's text.
void install_runtime_packages(const DependencyEnvironment& env, DependencyOperationLock& lock,
                              const std::vector<std::string>& package_ids);

// Removes what `package`'s record holds and the catalog no longer lists in the same form; shared
// dependencies and the adopted legacy bundle (a record entry only) are kept on disk. With
// `aside`, removed files are set aside there instead of deleted.
void remove_stale_dependencies(const DependencyEnvironment& env, const std::filesystem::path& external_root,
                               const PackageRecords& packages, const package_registry::DependencyPackageDef& package,
                               const package_registry::CatalogTarget& target, SetAside* aside = nullptr);

// Uninstalls, last first, the dependencies of `package` that this run installed; failures are
// logged and the walk goes on.
void rollback_partial_install(const DependencyEnvironment& env, const std::filesystem::path& external_root,
                              const package_registry::DependencyPackageDef& package,
                              const std::map<std::string, types::InstalledDependencyRecord>& installed,
                              const package_registry::CatalogTarget& target);

}  // namespace tavro::dependencies
