// Where model files live: the ordered model roots, built afresh on every call from the external
// runtime roots, the application's resource folder and the development layout under the working
// folder.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tavro::models {

// The folders the roots are derived from; an unknown folder leaves out what depends on it.
struct ModelPlaces {
  std::optional<std::filesystem::path> local_data_dir;  // per-user local application data
  std::optional<std::filesystem::path> resource_dir;    // the application's resource folder
  std::optional<std::filesystem::path> current_dir;     // the working folder
  std::optional<std::filesystem::path> app_data_dir;    // holds "marketplace-models"
};

// The per-user external runtime root: the local data folder ("." when unknown), "tavro", "external".
std::filesystem::path fallback_external_root(const ModelPlaces& places);
// The external runtime roots, most preferred first: the per-user root, then the resource folder's
// "external" when it exists and differs from the first.
std::vector<std::filesystem::path> external_root_candidates(const ModelPlaces& places);

// In order, without duplicates, only folders that exist: each external root's "models", the
// resource folder's "models", then "src/external/models" under the working folder and up to five
// of its ancestors.
std::vector<std::filesystem::path> model_search_roots(const ModelPlaces& places);
// The first model root, or nothing when there is none.
std::optional<std::filesystem::path> primary_models_root(const ModelPlaces& places);

}  // namespace tavro::models
