// Putting one downloaded artifact into its folder of the external runtime: tar archives (plain or
// gzip) are unpacked, anything else is copied as one file. No entry can land outside the target
// folder: leading "/" and "." components are dropped, ".." entries are skipped, links that point
// out of the target and entries that would pass through a link are refused.
#pragma once

#include "core/dependencies/artifact_download.h"
#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/set_aside.h"
#include "core/dependencies/tar_unpack.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::dependencies {

struct ArtifactContext {
  std::string package_id;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  // Where a replaced runtime folder goes until the package is recorded; without it the replaced
  // folder is deleted as soon as the new one is in place.
  SetAside* aside = nullptr;
};

// The folder a dependency is unpacked into.
std::filesystem::path artifact_target_folder(const std::filesystem::path& external_root, const package_registry::DependencyDef& dependency,
                                             const package_registry::CatalogTarget& target);

// Installs the staged file and answers the installed paths (file by file for plug-in folders,
// else the target folder). Deletes the staged file on success. Throws DependencyError.
std::vector<std::string> install_dependency_artifact(const DependencyEnvironment& env, const std::filesystem::path& external_root,
                                                     const ArtifactContext& context, const package_registry::DependencyDef& dependency,
                                                     const package_registry::CatalogTarget& target, const StagedDownload& staged);

// Whether the dependency's installs are recorded file by file (it shares a VapourSynth folder).
bool binary_targets_vs_plugins(const package_registry::DependencyDef& dependency, const package_registry::CatalogTarget& target);

// Deletes "._*" files under `folder` (links are not followed); answers how many.
std::size_t remove_appledouble_files(const std::filesystem::path& folder);
// Copies a tree, merging and overwriting, without "wheel" folders and "._*" files; links are
// not followed.
void copy_runtime_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// The dependency ids whose folder is replaced whole on each install.
bool is_runtime_folder_dependency(const std::string& id);

}  // namespace tavro::dependencies
