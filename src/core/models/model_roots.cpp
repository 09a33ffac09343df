/*
 * Builds the ordered list of folders searched for models: the local data root first, then the
 * resource folder, then source-tree folders above the current directory. Order is priority, as the
 * primary root is simply the first entry. Nothing is cached, so each call looks at the disk again.
 */
#include "core/models/model_roots.h"
#include "base/text/path_exists.h"

#include <algorithm>
#include <system_error>

namespace tavro::models {

namespace fs = std::filesystem;

fs::path fallback_external_root(const ModelPlaces& places) {
  return places.local_data_dir.value_or(fs::path(".")) / "tavro" / "external";
}

std::vector<fs::path> external_root_candidates(const ModelPlaces& places) {
  // The local data root is listed even if it does not exist yet; only the bundled one must exist.
  std::vector<fs::path> roots{fallback_external_root(places)};
  if (places.resource_dir) {
    fs::path bundled = *places.resource_dir / "external";
    if (text::path_exists(bundled) && bundled != roots.front()) roots.push_back(bundled);
  }
  return roots;
}

std::vector<fs::path> model_search_roots(const ModelPlaces& places) {
  std::vector<fs::path> candidates;
  for (const fs::path& root : external_root_candidates(places)) {
    fs::path models = root / "models";
    if (text::path_exists(models)) candidates.push_back(models);
  }
  if (places.resource_dir) {
    fs::path models = *places.resource_dir / "models";
    if (text::path_exists(models)) candidates.push_back(models);
  }
  if (places.current_dir) {
    fs::path folder = *places.current_dir;
    // Checks the current folder and up to five parents, stopping early at the filesystem root,
    // which is its own parent.
    for (int level = 0; level < 6; ++level) {
      fs::path models = folder / "src" / "external" / "models";
      if (text::path_exists(models)) candidates.push_back(models);
      if (!folder.has_parent_path() || folder.parent_path() == folder) break;
      folder = folder.parent_path();
    }
  }
  std::vector<fs::path> roots;
  for (fs::path& candidate : candidates) {
    // Keeps the first occurrence, preserving priority; paths are compared as written, without
    // resolving links.
    if (std::find(roots.begin(), roots.end(), candidate) == roots.end()) roots.push_back(std::move(candidate));
  }
  return roots;
}

std::optional<fs::path> primary_models_root(const ModelPlaces& places) {
  auto roots = model_search_roots(places);
  if (roots.empty()) return std::nullopt;
  return roots.front();
}

}  // namespace tavro::models
