// The model file search: a name becomes a file by comparing model keys, depth first through every
// model root in order, then one level of the user's marketplace folder. Nothing is cached, so a
// file added while the application runs is found by the next lookup. Diagnostics are single lines
// on standard error with the prefix "[tavro][model-search]".
#pragma once

#include "core/models/model_roots.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::models {

// The first matching file under the roots, then in the marketplace folder, or nothing. Never fails:
// a folder or entry that cannot be read counts as holding no match.
std::optional<std::filesystem::path> find_model_file(const ModelPlaces& places, std::string_view name,
                                                     const std::vector<std::string>& extensions);

// The first matching file under one folder, depth first in listing order; entries whose names
// begin with "._" are skipped; folders reached through links are searched once each.
std::optional<std::filesystem::path> search_model_in_root(const std::filesystem::path& folder, std::string_view key,
                                                          const std::vector<std::string>& extensions);

// The marketplace folder: the application data folder joined with "marketplace-models".
std::optional<std::filesystem::path> marketplace_models_dir(const ModelPlaces& places);

}  // namespace tavro::models
