// The user's and the application's folders, resolved from the XDG base-directory variables.
#pragma once

#include <filesystem>
#include <optional>

namespace tavro::platform {

inline constexpr const char* kAppIdentifier = "com.tavro.app";

std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME, else ~/.local/share. The local application-data folder.
std::optional<std::filesystem::path> local_data_dir();
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_dir();
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_dir();
std::optional<std::filesystem::path> documents_dir();
std::optional<std::filesystem::path> downloads_dir();
std::filesystem::path temp_dir();

// The application's data folder: the local data folder followed by the application identifier.
std::optional<std::filesystem::path> app_data_dir();
std::optional<std::filesystem::path> app_local_data_dir();
std::optional<std::filesystem::path> app_config_dir();
std::optional<std::filesystem::path> app_cache_dir();

// The logs folder: the local data folder, "tavro", "logs"; "./tavro/logs" when that folder cannot be
// resolved. Every call creates it; a failure to create it is ignored.
std::filesystem::path logs_dir();

}  // namespace tavro::platform
