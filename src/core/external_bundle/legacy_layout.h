// The folder layout of the legacy single-archive runtime bundle and its version marker: what the
// status check looks at when the dependency manager cannot report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::external_bundle {

inline constexpr const char* kLegacyBundleVersion = "0.4.6";
inline constexpr const char* kBundleVersionMarker = ".bundle-version";

// ("python", <root>/windows-x86/python), ("ffmpeg", <root>/windows-x86/ffmpeg), ("models", <root>/models).
std::vector<std::pair<std::string, std::filesystem::path>> external_bundle_component_dirs(const std::filesystem::path& root);

// <models root>/upstream-repos/Anime4K/glsl
std::filesystem::path anime4k_glsl_dir(const std::filesystem::path& models_root);

// The placebo plug-in and the Anime4K shader folders; the issue texts in the order found.
std::vector<std::string> check_external_bundle_components(const std::filesystem::path& root,
                                                          const std::optional<std::filesystem::path>& models_fallback);

// The marker's text as read (nothing when absent, unreadable or not UTF-8).
std::optional<std::string> read_bundle_version_marker(const std::filesystem::path& root);

}  // namespace tavro::external_bundle
