/*
 * Turns a plug-in id into the canonical paths and the manifest a run needs. load_runtime_plugin
 * judges the manifest's text first, refusing an absolute, parent-climbing or non-.py entry script,
 * and only then touches the script and checkpoints on disk. The folder is canonicalised once as
 * the root, and each resolved path is compared with that root, so links count by their targets.
 * Failures to read, parse or resolve are rethrown as PluginError with the step named in front.
 */
#include "core/plugins/manifest_rules.h"
#include "core/plugins/plugin_files_io.h"
#include "core/plugins/plugin_service.h"

#include "base/text/path_exists.h"
#include "base/text/utf8.h"

#include <cstdio>

namespace tavro::plugins {

namespace fs = std::filesystem;

namespace {

// A path as the loader's messages quote it: in double quotes, with backslashes, quotes and
// control characters escaped.
std::string debug_path(const fs::path& path) {
  const std::string text = text::lossy_utf8(path.native());
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// fs::canonical needs the path to exist, so a missing file fails here too. The error-code overload
// lets the failure leave as PluginError instead of filesystem_error.
fs::path canonicalise(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) throw PluginError("Failed to canonicalize " + debug_path(path) + ": " + ec.message());
  return canonical;
}

void require_within(const fs::path& path, const fs::path& root) {
  if (!path_lies_within(path, root)) throw PluginError("Path " + debug_path(path) + " escapes plugin root " + debug_path(root));
}

// Manifests written on Windows separate folders with backslashes.
fs::path relative_path(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\\') c = '/';
  return fs::path(out);
}

// An absent or blank value means the root itself. An absolute value replaces the root in the join,
// so "/etc" stays "/etc", and the containment check is what refuses it.
fs::path join_within_plugin_root(const fs::path& root, const std::optional<std::string>& relative) {
  const fs::path candidate = relative && !is_blank(*relative) ? root / relative_path(*relative) : root;
  fs::path canonical = canonicalise(candidate);
  require_within(canonical, root);
  return canonical;
}

}  // namespace

LoadedRuntimePlugin load_runtime_plugin(const PluginEnvironment& env, const std::string& id) {
  validate_plugin_id(id);
  if (!env.app_data_dir) throw PluginError("unknown path");
  const fs::path folder = *env.app_data_dir / ".tavro" / "plugins" / id;
  const fs::path manifest_path = folder / "manifest.json";
  if (!text::path_exists(manifest_path)) throw PluginError("Plugin manifest not found for '" + id + "'");
  std::string text;
  try {
    text = read_manifest_text(manifest_path);
  } catch (const std::exception& e) {
    throw PluginError(std::string("Failed to read plugin manifest: ") + e.what());
  }
  types::RuntimePluginManifest manifest;
  try {
    manifest = types::parse_runtime_plugin_manifest(text);
  } catch (const std::exception& e) {
    throw PluginError(std::string("Invalid plugin manifest JSON: ") + e.what());
  }
  validate_plugin_id(manifest.id);
  manifest.entry_script = entry_script_or_fallback(manifest.entry_script, manifest.script);
  const std::string& entry = manifest.entry_script;
  // Joining an absolute path to the folder would discard the folder, so this is refused before any
  // join.
  if ((!entry.empty() && entry[0] == '/') || windows_absolute(entry))
    throw PluginError("Plugin entry script must be relative");
  if (has_parent_component(entry)) throw PluginError("Plugin entry script cannot contain '..'");
  if (!has_py_extension(entry)) throw PluginError("Plugin entry script must point to a .py file");
  manifest.kind = check_kind(manifest.kind);

  const fs::path root = canonicalise(folder);
  const fs::path entry_path = folder / relative_path(entry);
  // Tested before canonicalising so that a missing script gets its own message.
  if (!text::path_exists(entry_path)) throw PluginError("Plugin entry script does not exist: " + entry);
  const fs::path entry_script_path = canonicalise(entry_path);
  require_within(entry_script_path, root);

  if (manifest.repo) {
    // Checkpoints are resolved from repo_root but held to the plug-in root: with repo_root "repo",
    // "../weights.bin" is accepted when it exists directly in the plug-in folder.
    const fs::path repo_root = join_within_plugin_root(root, manifest.repo->repo_root);
    for (const std::string& checkpoint : manifest.repo->required_checkpoints) {
      if (is_blank(checkpoint)) throw PluginError("repo.required_checkpoints cannot contain empty entries");
      std::error_code ec;
      const fs::path candidate = fs::canonical(repo_root / relative_path(checkpoint), ec);
      if (ec) throw PluginError("Missing required checkpoint for plugin '" + manifest.id + "': " + checkpoint);
      require_within(candidate, root);
      // A failed status query also yields false and is reported as not a file.
      if (!fs::is_regular_file(candidate, ec))
        throw PluginError("Required checkpoint is not a file for plugin '" + manifest.id + "': " + checkpoint);
    }
  }
  // The move comes last because entry refers into the manifest and the messages above use its id.
  return LoadedRuntimePlugin{root, entry_script_path, std::move(manifest)};
}

}  // namespace tavro::plugins
