/*
 * Sets up the environment that plug-in operations run in, finds installed plug-ins on disk and
 * holds the file helpers shared with the copying and listing code. Listing and finding read the
 * plugins folder afresh on each call, so there is no cache to keep in step. Both pass each
 * manifest.json through reading, parsing and normalisation, and skip a plug-in that fails so that
 * it cannot hide the others.
 */
#include "core/plugins/plugin_files_io.h"
#include "base/runtime/log_facility.h"
#include "core/plugins/plugin_service.h"

#include "base/env_overrides.h"
#include "base/runtime/event_bus.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"
#include "json/read_error.h"
#include "platform/known_folders.h"
#include "platform/process/job_group.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace tavro::plugins {

namespace fs = std::filesystem;

// ordered_json keeps the keys in the order they are added here.
nlohmann::ordered_json write_install_progress(const PluginInstallProgress& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["plugin_id"] = p.plugin_id;
  j["phase"] = p.phase;
  j["message"] = p.message;
  return j;
}

PluginEnvironment PluginEnvironment::from_system() {
  PluginEnvironment env;
  // A missing application folder is not an error yet; plugins_dir throws once the path is needed.
  env.app_data_dir = platform::app_data_dir();
  env.requirements.folders = python_runtime::current_host_folders();
  env.requirements.pip = python_runtime::PipBootstrapSettings::from_environment();
  // The setting's default stays when the variable is not set. The URL is checked later, in
  // install_plugin_requirements.
  if (auto index = base::env_text(base::EnvVar::PackageIndexUrl)) env.requirements.package_index_url = *index;
  env.requirements.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  return env;
}

PluginEnvironment PluginEnvironment::for_application(runtime::EventBus& events, process::RunningJobs& jobs) {
  PluginEnvironment env = from_system();
  // The bus is captured by reference, so it must outlive this environment and its copies.
  env.emit = [&events](const PluginInstallProgress& progress) { events.emit("plugin-install-progress", write_install_progress(progress)); };
  env.requirements.job = jobs.start();
  return env;
}

// Failures of the listener are dropped, as progress reports must not stop an install. The calls
// also come from the callbacks that read pip's two streams, so emit has to cope with being called
// from both.
void PluginEnvironment::send(const PluginInstallProgress& progress) const {
  if (!emit) return;
  try {
    emit(progress);
  } catch (...) {
  }
}

// A set error_line replaces the log facility entirely: even when it throws, the line is not logged
// a second time.
void PluginEnvironment::write_error_line(const std::string& line) const {
  if (error_line) {
    try {
      error_line(line);
    } catch (...) {
    }
    return;
  }
  runtime::error_line("app_lib::core::plugins", spdlog::level::warn, line);
}

// Bytes that are not UTF-8 are replaced, so the result is for messages and answers; it may no
// longer name the file on disk.
std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

std::string read_utf8_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // The stream does not report why opening failed, so errno is used, with EIO when it holds
    // nothing.
    std::error_code ec(errno ? errno : EIO, std::generic_category());
    throw std::system_error(ec);
  }
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file sets failbit on `out`, not badbit on `in`, so it passes and yields an empty
  // string.
  if (in.bad()) throw std::system_error(std::error_code(EIO, std::generic_category()));
  std::string data = out.str();
  if (!text::is_valid_utf8(data)) throw std::runtime_error("stream did not contain valid UTF-8");
  return data;
}

namespace {

std::string read_file_error(const fs::path& file) {
  // A folder opens as a stream on this platform; reading it fails.
  std::error_code ec;
  if (fs::is_directory(file, ec)) return std::error_code(EISDIR, std::generic_category()).message();
  return {};
}

}  // namespace

std::string read_manifest_text(const fs::path& file) {
  if (std::string folder = read_file_error(file); !folder.empty()) throw std::runtime_error(folder);
  try {
    return read_utf8_file(file);
  } catch (const std::system_error& e) {
    // Keeps just the plain I/O text. The runtime_error for invalid UTF-8 is not caught here and
    // passes through unchanged.
    throw std::runtime_error(e.code().message());
  }
}

std::optional<FolderKey> folder_key(const fs::path& folder) {
  struct stat info {};
  // stat follows links, so a folder and each link to it share one key; that is how the walks
  // notice a cycle.
  if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
  return FolderKey{static_cast<unsigned long>(info.st_dev), static_cast<unsigned long>(info.st_ino)};
}

bool path_lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // Components are compared as text, so callers resolve links first. Equal paths count as
    // within; "/a/foobar" is outside "/a/foo" because the second components differ.
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool link_leaves(const fs::path& entry, const fs::path& root_real) {
  std::error_code ec;
  // Ordinary files and folders return at once; only links are resolved.
  if (!fs::is_symlink(fs::symlink_status(entry, ec))) return false;
  const fs::path target = fs::canonical(entry, ec);
  // canonical fails for a dangling link or a loop of links, and both count as leaving.
  return ec || !path_lies_within(target, root_real);
}

fs::path plugins_dir(const PluginEnvironment& env) {
  if (!env.app_data_dir) throw PluginError("unknown path");
  fs::path dir = *env.app_data_dir / ".tavro" / "plugins";
  std::error_code ec;
  // Runs on every call, so listing or removing on a fresh system also creates the folder.
  fs::create_directories(dir, ec);
  if (ec) throw PluginError(ec.message());
  return dir;
}

namespace {

bool metadata_readable(const fs::path& p) { return text::path_exists(p); }

}  // namespace

std::vector<types::InstalledPlugin> list_installed_plugins(const PluginEnvironment& env) {
  const fs::path dir = plugins_dir(env);
  std::vector<types::InstalledPlugin> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // An unreadable plugins folder gives an empty list instead of an error.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    std::error_code kind;
    // Follows links, so a linked plug-in folder is listed as well.
    if (!fs::is_directory(entry, kind)) continue;
    const fs::path manifest_path = entry / "manifest.json";
    if (!metadata_readable(manifest_path)) continue;
    std::string text;
    try {
      text = read_manifest_text(manifest_path);
    } catch (const std::exception& e) {
      env.write_error_line("[Plugins] Failed to read manifest " + path_text(manifest_path) + ": " + e.what());
      continue;
    }
    types::PluginManifest manifest;
    try {
      manifest = normalize_plugin_manifest(types::parse_plugin_manifest(text));
    } catch (const std::exception& e) {
      env.write_error_line("[Plugins] Invalid manifest in " + path_text(entry) + ": " + e.what());
      continue;
    }
    out.push_back(types::InstalledPlugin{std::move(manifest), path_text(entry), true});
  }
  return out;
}

// Matches the id inside the manifest, not the folder's name, so callers should use the returned
// folder rather than build the path from the id. If two folders carry the same id, the first one
// the iteration yields wins, and that order is unspecified.
FoundPlugin find_installed_plugin(const PluginEnvironment& env, const std::string& id) {
  const fs::path dir = plugins_dir(env);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path entry = it->path();
      const fs::path manifest_path = entry / "manifest.json";
      if (!metadata_readable(manifest_path)) continue;
      try {
        types::PluginManifest manifest = normalize_plugin_manifest(types::parse_plugin_manifest(read_manifest_text(manifest_path)));
        // Unlike the listing, this search skips broken manifests without a log line.
        if (manifest.id == id) return FoundPlugin{std::move(manifest), entry};
      } catch (const std::exception&) {
      }
    }
  }
  throw PluginError("Plugin not found: " + id);
}

}  // namespace tavro::plugins
