// What is installed: the catalog for this machine compared with the installed-dependency record,
// as the package listing, the readiness status and the installed-dependency map answer it. None
// of these take the operation lock; they read the record as last written.
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "core/package_registry/catalog_types.h"
#include "types/command_results.h"
#include "types/dependency_manifest.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavro::dependencies {

using package_registry::DependencyPackageDef;

// The record describes exactly the package's (filtered) dependencies: same count, and each
// catalog dependency recorded under its id with the same package name, version and kind.
bool installed_record_matches(const DependencyPackageDef& package, const types::InstalledPackageRecord& record);
bool package_needs_install(const types::DependencyManifest& manifest, const DependencyPackageDef& package);
// Package id -> package; of two with one id the later stays.
std::unordered_map<std::string, DependencyPackageDef> collect_package_id_set(const std::vector<DependencyPackageDef>& packages);

// Creates the external runtime folder ("Failed to create external root: "), reads and adopts the
// record, and answers the catalog for this machine with `installed` filled in.
std::vector<DependencyPackageDef> list_runtime_packages(const DependencyEnvironment& env);

// "ready", "missing", "incomplete" or "outdated" with their explanation lines.
types::DependencyStatus compute_dependency_status(const DependencyEnvironment& env);

// "<package id>:<dependency id>" -> the recorded dependency, for every recorded dependency.
std::map<std::string, types::InstalledDependencyRecord> get_installed_dependencies(const DependencyEnvironment& env);

// Creates the folder with its parents; throws DependencyError("Failed to create external root: ").
void create_external_root(const std::filesystem::path& folder);

}  // namespace tavro::dependencies
