// The legacy split bundle: the whole external runtime folder as one gzip tar archive cut into
// parts, described by a JSON manifest of the maker's web service. Every part is fetched with a
// fresh address, checked against its SHA-256, and only then is the archive joined, unpacked aside
// and swapped in for the old runtime folder; a failed unpack or swap puts the old folder back.
#pragma once

#include "base/text/percent_coding.h"
#include "core/dependencies/dependency_environment.h"
#include "core/external_bundle/bundle_http.h"
#include "core/external_bundle/external_runtime.h"
#include "types/bundle_manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::external_bundle {

inline constexpr const char* kLegacyBundlePlatform = "windows-x64";
inline constexpr const char* kDownloadTempFolder = "_download_temp";
inline constexpr const char* kCombinedArchive = "combined.tar.gz";

// "<asset host>/api/external-bundle?platform=windows-x64&version=0.4.6".
std::string legacy_bundle_manifest_url(const std::string& asset_host);

// The number after the first ".part" of the name ("data.part007" -> 7), if digits follow it.
std::optional<std::uint64_t> bundle_part_index(std::string_view name);
// Numbered parts first by number, then the others; ties in name (byte) order.
std::vector<types::PartInfo> order_bundle_parts(std::vector<types::PartInfo> parts);
using text::percent_encode;

// Throws ExternalBundleError with the manifest texts ("Failed to fetch manifest: ", "External
// bundle API returned HTTP ", "Failed to read manifest response: ", "Failed to parse manifest
// JSON: ").
types::BundleManifest fetch_bundle_manifest(const BundleHttpClient& client, const std::string& url);

// The parts back to back into `output`. Throws ExternalBundleError.
void combine_part_files(const std::vector<std::filesystem::path>& parts, const std::filesystem::path& output);

// Downloads, verifies, joins and unpacks the bundle into the external runtime folder and writes
// its version marker; emits "external-download-progress" and, at the end, "external-download-done".
// Throws ExternalBundleError.
void install_legacy_bundle(const dependencies::DependencyEnvironment& env, const BundleHttpClient& client, const std::string& manifest_url,
                           const types::BundleManifest& manifest, const AppEventSink& emit);

}  // namespace tavro::external_bundle
