// Downloading a package's artifacts into the staging folder "_dependency_tmp" of the external
// runtime folder: https only, on the first request and on every redirect (at most 10), up to six
// downloads at once driven by this thread, paced "downloading" events, then the SHA-256 check
// (where the catalog gives a digest) and the refusal of Git LFS pointer files.
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "core/package_registry/catalog_types.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::dependencies {

struct StagedDownload {
  std::filesystem::path path;
  std::string url;  // as requested, placeholders expanded, before any redirect
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t total_bytes = 0;  // the announced length, 0 when none was announced
  std::uint64_t bytes_written = 0;
};

struct DownloadBatch {
  std::string package_id;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
};

inline constexpr std::size_t kMaxParallelDownloads = 6;

// Downloads every dependency (in list order, at most six unfinished at any time) and answers the
// staged files by dependency id. Every download runs to its end; when any failed, the staged and
// partial files of the whole batch are deleted and the text of the first failure to finish is
// thrown as DependencyError. A cancel aborts the transfers in flight the same way.
std::map<std::string, StagedDownload> download_dependencies(const DependencyEnvironment& env,
                                                            const std::filesystem::path& external_root,
                                                            const DownloadBatch& batch,
                                                            const std::vector<package_registry::DependencyDef>& dependencies,
                                                            const package_registry::CatalogTarget& target);

// "<external root>/_dependency_tmp/<sanitised id>-<version>.tmp".
std::filesystem::path staged_path(const std::filesystem::path& external_root, const package_registry::DependencyDef& dependency);
std::string sanitize_file_name(std::string_view name);

// Throws DependencyError("Invalid URL: ...") or ("URL scheme must be https: <url>").
void ensure_https_url(const std::string& url);
// Throws DependencyError("Checksum mismatch for <path>. Expected <digest>, got <digest>") and the
// open and read failures; an expected digest of white space only passes.
void verify_artifact_checksum(const std::filesystem::path& path, std::string_view expected);
// Lower-case hexadecimal SHA-256 of a file. Throws DependencyError with `failure` and the cause.
std::string sha256_file_hex(const std::filesystem::path& path, const std::string& open_failure,
                            const std::string& read_failure);
// True when the file starts with the Git LFS pointer's version line.
bool inspect_downloaded_artifact(const std::filesystem::path& path);

}  // namespace tavro::dependencies
