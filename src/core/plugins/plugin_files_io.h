// File reads the plug-in operations share.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>
#include <string>

namespace tavro::plugins {

// The whole file as text; throws std::system_error when it cannot be read and
// std::runtime_error("stream did not contain valid UTF-8") for other bytes.
std::string read_utf8_file(const std::filesystem::path& file);
// A folder's identity (device and inode, links followed), to stop walks at link cycles.
using FolderKey = std::pair<unsigned long, unsigned long>;
std::optional<FolderKey> folder_key(const std::filesystem::path& folder);
// Whether `path` begins with `root`, component by component (a sibling whose name merely begins
// with the root's is outside).
bool path_lies_within(const std::filesystem::path& path, const std::filesystem::path& root);

// Whether `entry` is a link whose target (resolved) lies outside `root_real` (a canonical
// folder), or a link that leads nowhere.
bool link_leaves(const std::filesystem::path& entry, const std::filesystem::path& root_real);

// A manifest's text; throws std::runtime_error with the I/O error's text (a folder included).
std::string read_manifest_text(const std::filesystem::path& file);

}  // namespace tavro::plugins
