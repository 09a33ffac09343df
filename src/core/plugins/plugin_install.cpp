/*
 * Copies a plug-in folder into the plugins folder and removes installed ones. An install reads and
 * normalises the manifest, copies the source to a staging folder, swaps the copy into place by
 * renames and only then installs the Python requirements, sending progress through env. Until the
 * swap, the earlier copy is not touched. Errors are raised as PluginError, which the clean-up of
 * the staged copy relies on.
 */
#include "core/plugins/plugin_files_io.h"
#include "platform/atomic_file.h"
#include "platform/system_info/os_text.h"
#include "core/plugins/plugin_service.h"

#include "base/text/path_exists.h"

#include <sys/stat.h>

#include <random>
#include <set>

namespace tavro::plugins {

namespace fs = std::filesystem;

namespace {

// Follows links like a plain recursive copy, except into a folder the copy is already inside.
void copy_tree(const fs::path& source, const fs::path& destination, const fs::path& root_real, std::set<FolderKey>& open) {
  std::error_code ec;
  // Missing parents are made as well, so the first install also creates the staging root.
  fs::create_directories(destination, ec);
  if (ec) throw PluginError(ec.message());
  fs::directory_iterator it(source, ec);
  if (ec) throw PluginError(ec.message());
  // An iterator whose increment fails becomes the end iterator, which ends the loop; the check
  // after the loop is what reports that error.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw PluginError(ec.message());
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    // A link out of the source folder would copy files the plug-in does not own (a key, a
    // document) into it; such links are left out.
    if (link_leaves(from, root_real)) continue;
    std::error_code kind;
    if (fs::is_directory(from, kind)) {
      const std::optional<FolderKey> key = folder_key(from);
      // `open` holds just the folders between the root and here. A link from a/b back to a is
      // skipped, while two links to one folder elsewhere in the tree are both copied, because the
      // key is erased after each descent.
      if (!key || open.count(*key)) continue;
      open.insert(*key);
      copy_tree(from, to, root_real, open);
      open.erase(*key);
      continue;
    }
    try {
      platform::copy_file_atomically(from, to);
    } catch (const platform::FileStepError& e) {
      // Turned into PluginError because install_plugin_from_folder removes the staged copy only
      // for that type.
      throw PluginError(e.cause() + system_info::full_disk_place(e.error(), to.parent_path()));
    }
  }
  if (ec) throw PluginError(ec.message());
}

std::string random_suffix() {
  std::random_device device;
  return std::to_string(device()) + std::to_string(device());
}

// The destination may not exist yet; weakly_canonical resolves the part that does and keeps the
// rest, where canonical would fail.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical;
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace

void copy_plugin_tree(const fs::path& source, const fs::path& destination) {
  std::set<FolderKey> open;
  // The root's own key goes in first, so a link back to the source folder is not followed.
  if (auto key = folder_key(source)) open.insert(*key);
  std::error_code ec;
  const fs::path root_real = fs::canonical(source, ec);
  if (ec) throw PluginError(ec.message());
  copy_tree(source, destination, root_real, open);
}

types::InstalledPlugin install_plugin_from_folder(const PluginEnvironment& env, const fs::path& source) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) throw PluginError("Source path must be a directory containing a manifest.json");
  const fs::path manifest_path = source / "manifest.json";
  if (!text::path_exists(manifest_path)) throw PluginError("No manifest.json found in plugin directory");
  std::string text;
  try {
    text = read_manifest_text(manifest_path);
  } catch (const std::exception& e) {
    throw PluginError(e.what());
  }
  types::PluginManifest parsed;
  try {
    parsed = types::parse_plugin_manifest(text);
  } catch (const std::exception& e) {
    throw PluginError(std::string("Invalid manifest: ") + e.what());
  }
  types::PluginManifest manifest = normalize_plugin_manifest(std::move(parsed));
  const fs::path dir = plugins_dir(env);
  // The id was validated during normalisation, so this is always a direct child of the plugins
  // folder.
  const fs::path destination = dir / manifest.id;

  // The installed copy itself, or a folder holding the plugins folder, would be removed or copied
  // into itself.
  const fs::path source_real = canonical_or_same(source);
  // For id "foo", a source of plugins/foo or plugins/foo/sub fails the first test, and the parent
  // of the plugins folder fails the second. Both sides are resolved first, so a link cannot hide
  // the overlap.
  if (path_lies_within(source_real, canonical_or_same(destination)) || path_lies_within(canonical_or_same(dir), source_real))
    throw PluginError("Source path cannot be the installed plugin folder or contain the plugins folder");

  // The new copy is made beside the plugins folder and moved in whole; the earlier copy stays in
  // place until then and comes back when the move fails.
  const fs::path staging_root = dir.parent_path() / "plugin-install-staging";
  // Shared by both names, so that leftovers of an earlier run or another install of the same id do
  // not collide with them.
  const std::string suffix = random_suffix();
  const fs::path staged = staging_root / (manifest.id + "-" + suffix);
  const fs::path previous = staging_root / (manifest.id + "-previous-" + suffix);
  try {
    copy_plugin_tree(source, staged);
  } catch (const PluginError&) {
    remove_quietly(staged);
    throw;
  }
  // The link itself is examined, so even a dangling link at the destination counts as an earlier
  // copy and is moved aside.
  const bool had_previous = fs::symlink_status(destination, ec).type() != fs::file_type::not_found && !ec;
  if (had_previous) {
    // A rename cannot replace a folder that has content, so the earlier copy has to leave first.
    fs::rename(destination, previous, ec);
    if (ec) {
      remove_quietly(staged);
      throw PluginError("Failed to remove existing plugin: " + ec.message());
    }
  }
  fs::rename(staged, destination, ec);
  if (ec) {
    // Saved before the roll-back, which reuses ec and would overwrite the reason.
    const std::string cause = ec.message();
    if (had_previous) fs::rename(previous, destination, ec);
    remove_quietly(staged);
    throw PluginError(cause);
  }
  if (had_previous) {
    fs::remove_all(previous, ec);
    // Only logged, because the new copy is already in place and the install can go on.
    if (ec) env.write_error_line("[Plugins] Failed to remove the previous copy " + path_text(previous) + ": " + ec.message());
  }

  // Refers into manifest, so manifest may be moved from only after the last use of id.
  const std::string& id = manifest.id;
  env.send({id, "installing-dependencies", "Installing plugin Python dependencies"});
  try {
    install_plugin_requirements(env, id, manifest.requirements);
  } catch (const std::exception& e) {
    env.send({id, "error", e.what()});
    throw PluginError(e.what());
  }
  env.send({id, "complete", "Plugin installed successfully"});
  return types::InstalledPlugin{std::move(manifest), path_text(destination), true};
}

void remove_plugin(const PluginEnvironment& env, const std::string& id) {
  // Needed before the path is built: an empty id or "." would make remove_all work on the plugins
  // folder itself.
  validate_plugin_id(id);
  const fs::path target = plugins_dir(env) / id;
  std::error_code ec;
  // Removing a plug-in that is not there counts as done, not as an error.
  if (fs::symlink_status(target, ec).type() == fs::file_type::not_found || ec) return;
  // A link is removed itself, never what it points to.
  fs::remove_all(target, ec);
  if (ec) throw PluginError("Failed to remove plugin: " + ec.message());
}

}  // namespace tavro::plugins
