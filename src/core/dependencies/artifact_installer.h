// Putting one downloaded artifact into its folder of the external runtime: tar archives (plain or
// gzip) are unpacked, anything else is copied as one file. No entry can land outside the target
// folder: leading "/" and "." components are dropped, ".." entries are skipped, links that point
// out of the target and entries that would pass through a link are refused.
#pragma once

#include "core/dependencies/artifact_download.h"
#include "core/dependencies/dependency_environment.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tavro::deps {

struct ArtifactContext {
  std::string package_id;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
};

// The folder a dependency is unpacked into.
std::filesystem::path artifact_target_folder(const std::filesystem::path& external_root, const catalog::DependencyDef& dependency,
                                             const catalog::CatalogTarget& target);

// Installs the staged file and answers the installed paths (file by file for plug-in folders,
// else the target folder). Deletes the staged file on success. Throws DependencyError.
std::vector<std::string> install_dependency_artifact(const DependencyEnvironment& env, const std::filesystem::path& external_root,
                                                     const ArtifactContext& context, const catalog::DependencyDef& dependency,
                                                     const catalog::CatalogTarget& target, const StagedDownload& staged);

// Whether the dependency's installs are recorded file by file (it shares a VapourSynth folder).
bool binary_targets_vs_plugins(const catalog::DependencyDef& dependency, const catalog::CatalogTarget& target);

// Unpacks a tar stream (gzip or not) into `target` and answers the files written, in archive
// order. Throws DependencyError with the unpack texts.
std::vector<std::filesystem::path> unpack_tar_archive(const std::filesystem::path& archive, const std::filesystem::path& target);

// Deletes "._*" files under `folder` (links are not followed); answers how many.
std::size_t remove_appledouble_files(const std::filesystem::path& folder);
// Copies a tree, merging and overwriting, without "wheel" folders and "._*" files; links are
// not followed.
void copy_runtime_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// The dependency ids whose folder is replaced whole on each install.
bool is_runtime_folder_dependency(const std::string& id);

}  // namespace tavro::deps
