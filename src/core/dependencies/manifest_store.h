// The installed-dependency record ".dep-manifest.json" in the external runtime folder: read with
// recovery from a damaged file, written whole through a temporary file and one rename, and
// completed in memory for a runtime that the legacy bundle installed before the record existed.
#pragma once

#include "types/dependency_manifest.h"

#include <filesystem>

namespace tavro::dependencies {

using types::DependencyManifest;

// The record of `folder`; the empty record when there is none. A file that cannot be parsed, or
// that is not UTF-8 text, is moved aside as ".dep-manifest.corrupt-<ms>.json" with two logged
// warnings, and the empty record is answered. Throws DependencyError("Failed to read dependency
// manifest: <cause>") when the file cannot be read at all (a folder, no access).
DependencyManifest read_dependency_manifest(const std::filesystem::path& folder);

// Throws DependencyError with "Failed to create manifest parent directory: ", "Failed to write
// dependency manifest temp file: " or "Failed to finalize dependency manifest: " and the cause;
// the previous record stays intact on every failure.
void write_dependency_manifest(const std::filesystem::path& folder, const DependencyManifest& manifest);

// With no package recorded and a ".bundle-version" marker present: records "core-runtime" with
// the one dependency "legacy-bundle" (version from the marker, "unknown" when unreadable) whose
// path is the folder itself. In memory only.
void adopt_legacy_bundle_record(const std::filesystem::path& folder, DependencyManifest& manifest);

inline constexpr const char* kLegacyBundleDependency = "legacy-bundle";

}  // namespace tavro::dependencies
