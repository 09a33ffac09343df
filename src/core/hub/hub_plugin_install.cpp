/*
 * Installs a plug-in package by way of a temporary staging folder. install_hub_plugin downloads
 * the bytes, compares their digest and parses them, then passes the package to
 * install_hub_plugin_package, which can also be called directly with a package already in hand.
 * That function writes the manifest and the files to staging and lets the plug-in core install
 * from there. Failures in the hub's own steps become HubError with a text naming the step.
 */
#include "core/hub/hub_http.h"
#include "platform/atomic_file.h"
#include "platform/system_info/os_text.h"
#include "platform/sha256.h"

#include "base/text/http_status.h"

#include <fstream>

namespace tavro::hub {

namespace fs = std::filesystem;

namespace {

// Writes `content` to `file`, creating or replacing it; throws the system's error text.
void write_whole_file(const fs::path& file, const std::string& content) {
  try {
    platform::write_file_atomically(file, content);
  } catch (const platform::FileStepError& e) {
    // The error number is kept in a system_error so that callers get both its message and the
    // value full_disk_place needs.
    throw std::system_error(e.error(), std::generic_category());
  }
}

// Removes the staging folder when the install ends, whatever the outcome.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() {
    if (path.empty()) return;
    // The destructor may run while a HubError is on its way out, so a failed removal goes into ec
    // and is ignored instead of being thrown.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

std::string install_hub_plugin_package(const HubEnvironment& env, const std::string& listing_id, const std::string& version,
                                       const types::HubPluginPackage& package) {
  // Every path is checked before anything is written, so a refused package leaves nothing behind.
  for (const auto& [path, content] : package.files) validate_package_file_path(path);

  // From here on, each return or throw removes the staging folder.
  StagingFolder staging{create_hub_staging_dir(env, listing_id, version)};
  std::string manifest_text;
  try {
    manifest_text = types::hub_package_manifest_text(package);
  } catch (const std::exception& e) {
    throw HubError(std::string("Failed to serialize manifest: ") + e.what());
  }
  try {
    write_whole_file(staging.path / "manifest.json", manifest_text);
  } catch (const std::system_error& e) {
    throw HubError("Failed to write plugin manifest: " + e.code().message() +
                   system_info::full_disk_place(e.code().value(), staging.path));
  }
  for (const auto& [path, content] : package.files) {
    const fs::path target = staging.path / package_relative_path(path);
    std::error_code ec;
    if (target.has_parent_path()) {
      // For "lib/a.py" this creates "lib" inside staging; files that share a folder find it
      // already there.
      fs::create_directories(target.parent_path(), ec);
      if (ec)
        throw HubError("Failed to create plugin file parent directory: " + ec.message() +
                       system_info::full_disk_place(ec.value(), target.parent_path()));
    }
    try {
      write_whole_file(target, content);
    } catch (const std::system_error& e) {
      throw HubError("Failed to write plugin file '" + path + "': " + e.code().message() +
                     system_info::full_disk_place(e.code().value(), target.parent_path()));
    }
  }
  // The returned text is made before the staging folder is removed, and it names the installed
  // folder, not the staging one.
  return plugins::install_plugin_from_folder(env.plugins, staging.path).path;
}

std::string install_hub_plugin(const HubEnvironment& env, const std::string& listing_id, const std::string& version,
                               const std::string& package_url, const std::optional<std::string>& checksum_sha256) {
  ensure_https_package_url(package_url);
  if (!checksum_sha256) throw HubError("checksum_sha256 is required for hub plugin installs");
  // The digest is brought to lower case here, so a pinned value in upper case still matches in the
  // plain string comparison below.
  const std::string expected = normalize_hub_sha256_hex(*checksum_sha256);

  HubHttpAnswer answer;
  try {
    answer = hub_http_get(env.settings, package_url, {});
  } catch (const net::HttpSendError& e) {
    throw HubError(std::string("Failed to download plugin package: ") + e.what());
  } catch (const net::HttpBodyError& e) {
    throw HubError(std::string("Failed to read plugin package bytes: ") + e.what());
  }
  if (!answer.ok()) throw HubError("Plugin package download failed with status " + text::http_status_text(answer.status()));
  // The digest covers the body exactly as received and is compared before parsing, so the parser
  // sees only bytes that match the pinned value.
  const std::string actual = platform::sha256_hex(answer.body);
  if (actual != expected) throw HubError("Plugin package checksum mismatch. expected=" + expected + ", actual=" + actual);

  types::HubPluginPackage package;
  try {
    package = types::parse_hub_plugin_package(answer.body);
  } catch (const std::exception& e) {
    throw HubError(std::string("Failed to parse plugin package: ") + e.what());
  }
  return install_hub_plugin_package(env, listing_id, version, package);
}

}  // namespace tavro::hub
