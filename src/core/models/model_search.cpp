/*
 * Turns a model name into a file path by comparing normalized keys rather than raw names. The name
 * is normalized once, then each model root is walked depth first until an entry matches; when no
 * root yields a hit, the marketplace folder's own entries are compared without descending.
 * Unreadable folders and entries end up as "no match", so callers see either a path or nothing.
 * The roots come from the places passed in and no state outlives a call.
 */
#include "core/models/model_search.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"

#include "core/models/diagnostics.h"
#include "core/models/model_names.h"

#include <sys/stat.h>

#include <set>
#include <system_error>
#include <utility>

namespace tavro::models {

namespace fs = std::filesystem;

namespace {

enum class Match { None, Full, Stem };

// Full match: the key of the whole name with an accepted extension; stem match: the key of the stem.
bool name_matches(std::string_view name, std::string_view key, const std::vector<std::string>& extensions) {
  // Extension and stem are normalized separately and their keys joined, so a caller may ask by
  // whole file name or by bare stem. The extension list governs the first form; the stem
  // comparison below does not consult it.
  std::string_view extension = file_name_extension(name);
  std::string_view stem = file_name_stem(name);
  std::string stem_key = normalize_model_key(stem);
  if (extension_accepted(extension, extensions) && stem_key + normalize_model_key(extension) == key) return true;
  return stem_key == key;
}

bool starts_with_resource_fork(const std::string& name) { return name.starts_with("._"); }

using FolderId = std::pair<dev_t, ino_t>;

// The visited set is shared by the whole recursion, and a hit is passed straight up through each
// level, which ends the walk.
std::optional<fs::path> search_folder(const fs::path& folder, std::string_view key,
                                      const std::vector<std::string>& extensions, std::set<FolderId>& visited) {
  struct stat info {};
  // stat follows links, so a linked folder is identified by the device and inode of its target. A
  // root that does not exist fails here and simply yields nothing.
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  if (!visited.insert({info.st_dev, info.st_ino}).second) return std::nullopt;  // a link cycle

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    // This test comes before the folder test, so folders with such names are not entered either.
    if (starts_with_resource_fork(name)) continue;
    std::error_code kind_ec;
    if (entry.is_directory(kind_ec) && !kind_ec) {
      // A subfolder is searched completely before the next sibling is looked at, and a folder's
      // own name is not compared with the key.
      if (auto hit = search_folder(entry.path(), key, extensions, visited)) return hit;
      continue;
    }
    // Coming after the folder branch, this drops files whose names are not UTF-8, while folders
    // with such names are still searched.
    if (!text::is_valid_utf8(name)) continue;
    if (name_matches(name, key, extensions)) return entry.path();
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> search_model_in_root(const fs::path& folder, std::string_view key,
                                             const std::vector<std::string>& extensions) {
  // The set starts empty for each root, so a folder reachable from two roots is searched again
  // under the second.
  std::set<FolderId> visited;
  return search_folder(folder, key, extensions, visited);
}

std::optional<fs::path> marketplace_models_dir(const ModelPlaces& places) {
  if (!places.app_data_dir) return std::nullopt;
  return *places.app_data_dir / "marketplace-models";
}

std::optional<fs::path> find_model_file(const ModelPlaces& places, std::string_view name,
                                        const std::vector<std::string>& extensions) {
  std::vector<fs::path> roots = model_search_roots(places);
  // This relative path is resolved against the working folder; if nothing is there, the search
  // finds no match and moves on to the marketplace.
  if (roots.empty()) roots.emplace_back("src/external/models");
  const std::string key = normalize_model_key(name);
  diagnostic_line("[tavro][model-search] searching for: " + std::string(name) + " (normalized: " + key + ")");

  for (const fs::path& root : roots) {
    diagnostic_line("[tavro][model-search] trying root: " + root.string());
    if (auto hit = search_model_in_root(root, key, extensions)) {
      diagnostic_line("[tavro][model-search] matched in root " + root.string() + ": " + hit->string());
      return hit;
    }
  }

  if (auto market = marketplace_models_dir(places); market && text::path_exists(*market)) {
    std::error_code ec;
    fs::directory_iterator it(*market, ec);
    if (!ec) {
      for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string file = entry.path().filename().string();
        if (starts_with_resource_fork(file)) continue;
        std::error_code kind_ec;
        // Subfolders are passed over here, which keeps the marketplace search to one level.
        if (!entry.is_regular_file(kind_ec) || kind_ec) continue;
        if (!text::is_valid_utf8(file)) continue;
        // name_matches can accept a stem whatever its extension, so the extension list is enforced
        // here first.
        if (!extension_accepted(file_name_extension(file), extensions)) continue;
        if (name_matches(file, key, extensions)) {
          diagnostic_line("[tavro][model-search] marketplace match: " + entry.path().string());
          return entry.path();
        }
      }
    }
  }

  diagnostic_line("[tavro][model-search] NOT FOUND: " + std::string(name));
  return std::nullopt;
}

}  // namespace tavro::models
