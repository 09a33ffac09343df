/*
 * Reports which of the requested plug-in ids and model file names are not present. Model names
 * from three folder trees go into one set, so a file in any of them, at any depth, satisfies a
 * request for its bare name. Matching is exact, including letter case.
 */
#include "core/hub/hub_service.h"

#include "base/text/utf8.h"
#include "core/plugins/plugin_files_io.h"

#include <set>

namespace tavro::hub {

namespace fs = std::filesystem;

namespace {

// Depth first, links followed; a folder reached a second time (a link cycle, or two links to one
// folder) is not walked again.
void collect_names(const fs::path& folder, std::unordered_set<std::string>& names, std::set<plugins::FolderKey>& seen) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An unreadable folder fails the whole check, so its models are not reported as missing.
  if (ec) throw HubError("Failed reading " + plugins::path_text(folder) + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw HubError("Failed reading directory entry: " + ec.message());
    const fs::path entry = it->path();
    std::error_code kind;
    // is_directory follows links, so a walk can come back to a folder it is already inside.
    if (fs::is_directory(entry, kind)) {
      const auto key = plugins::folder_key(entry);
      // The key goes in before the recursion, so a link back to this folder stops there. A folder
      // without a key is skipped.
      if (!key || !seen.insert(*key).second) continue;
      collect_names(entry, names, seen);
      continue;
    }
    const std::string name = entry.filename().string();
    if (!text::is_valid_utf8(name) || name.rfind("._", 0) == 0) continue;
    names.insert(name);
  }
  // A failed increment makes the iterator equal to the end iterator, which leaves the loop; the
  // error is then seen here.
  if (ec) throw HubError("Failed reading directory entry: " + ec.message());
}

}  // namespace

void collect_file_names_recursive(const fs::path& folder, std::unordered_set<std::string>& names) {
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (ec || st.type() == fs::file_type::not_found) return;  // a folder that does not exist, or cannot be reached, holds nothing
  std::set<plugins::FolderKey> seen;
  // Marks the starting folder as well, so that a link below it that leads back is not walked.
  if (auto key = plugins::folder_key(folder)) seen.insert(*key);
  collect_names(folder, names, seen);
}

types::HubDependencyCheckResult check_hub_dependencies(const plugins::PluginEnvironment& plugins, const HubModelFolders& folders,
                                                       const std::vector<std::string>& plugin_ids,
                                                       const std::vector<std::string>& model_filenames) {
  std::unordered_set<std::string> installed;
  for (const auto& p : plugins::list_installed_plugins(plugins)) installed.insert(p.manifest.id);

  if (!folders.app_data_dir) throw HubError("unknown path");
  std::unordered_set<std::string> models;
  collect_file_names_recursive(*folders.app_data_dir / "marketplace-models", models);
  collect_file_names_recursive(folders.custom_models, models);
  if (folders.primary_models_root) collect_file_names_recursive(*folders.primary_models_root, models);

  types::HubDependencyCheckResult result;
  // Both results keep the order of the request, and a missing entry asked for twice is listed
  // twice.
  for (const auto& id : plugin_ids)
    if (!installed.count(id)) result.missing_plugins.push_back(id);
  for (const auto& name : model_filenames)
    if (!models.count(name)) result.missing_models.push_back(name);
  return result;
}

}  // namespace tavro::hub
