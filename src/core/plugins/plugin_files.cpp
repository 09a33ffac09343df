#include "core/plugins/plugin_files_io.h"
#include "core/plugins/plugin_service.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace tavro::plugins {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMaxListedFileBytes = 2'097'152;

bool skipped_folder(const fs::path& folder) {
  const std::string name = folder.filename().string();
  return name == ".git" || name == "node_modules" || name == "__pycache__";
}

// `open` holds the folders the walk is inside; a link back into one of them is not walked again.
void collect_plugin_files(const fs::path& root, const fs::path& root_real, const fs::path& folder,
                          std::map<std::string, std::string>& files, std::set<FolderKey>& open) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) throw PluginError(ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw PluginError(ec.message());
    const fs::path path = folder / it->path().filename();
    // Only the plug-in's own files are answered: a link out of its folder is left out.
    if (link_leaves(path, root_real)) continue;
    std::error_code kind;
    if (fs::is_directory(path, kind)) {
      if (skipped_folder(path)) continue;
      const std::optional<FolderKey> key = folder_key(path);
      if (!key || open.count(*key)) continue;
      open.insert(*key);
      collect_plugin_files(root, root_real, path, files, open);
      open.erase(*key);
      continue;
    }
    std::error_code status_error;
    const fs::file_status status = fs::status(path, status_error);
    if (status_error) throw PluginError(status_error.message());
    // Pipes and devices are never opened: reading one could block the walk for good.
    if (!fs::is_regular_file(status)) continue;
    std::error_code size_error;
    const std::uintmax_t size = fs::file_size(path, size_error);
    if (size_error) throw PluginError(size_error.message());
    if (size > kMaxListedFileBytes) continue;
    try {
      files[path_text(path.lexically_relative(root))] = read_utf8_file(path);
    } catch (const std::exception&) {
    }
  }
  if (ec) throw PluginError(ec.message());
}

}  // namespace

std::map<std::string, std::string> read_plugin_files(const PluginEnvironment& env, const std::string& id) {
  validate_plugin_id(id);
  const fs::path folder = plugins_dir(env) / id;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw PluginError("Plugin directory not found: " + id);
  std::map<std::string, std::string> files;
  std::set<FolderKey> open;
  if (auto key = folder_key(folder)) open.insert(*key);
  const fs::path root_real = fs::canonical(folder, ec);
  if (ec) throw PluginError(ec.message());
  collect_plugin_files(folder, root_real, folder, files, open);
  return files;
}

}  // namespace tavro::plugins
