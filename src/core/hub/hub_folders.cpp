/*
 * Builds the hub's folders and checks the names, paths and URLs that an install depends on.
 * Staging folders nest below the hub root, and each level is created on the way. A package path
 * must go through validate_package_file_path before package_relative_path, because the latter
 * drops leading separators and keeps ".." as it is. Windows path rules apply on every platform.
 */
#include "core/hub/hub_service.h"

#include "base/text/ascii.h"
#include "base/text/utf8.h"
#include "platform/sha256.h"

#include <boost/url/parse.hpp>

#include <chrono>

namespace tavro::hub {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Absolute by Windows rules, either separator: "C:\x", "\\server\share", "\\?\x", "\\.\x".
bool windows_absolute_path(const std::string& p) {
  // "C:/x" matches here. "C:x" does not, and is left for the drive test in
  // validate_package_file_path.
  if (p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && is_separator(p[2])) return true;
  if (p.rfind("\\\\?\\", 0) == 0) return true;
  if (p.size() >= 4 && is_separator(p[0]) && is_separator(p[1]) && p[2] == '.' && is_separator(p[3])) return true;
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    // A UNC path: a server name, a separator and a share name.
    std::size_t server_end = 2;
    while (server_end < p.size() && !is_separator(p[server_end])) ++server_end;
    // "\\server" without a share is not absolute by this rule; validate_package_file_path still
    // refuses it for its leading separator.
    if (server_end == 2 || server_end >= p.size()) return false;
    std::size_t share_end = server_end + 1;
    while (share_end < p.size() && !is_separator(p[share_end])) ++share_end;
    return share_end > server_end + 1;
  }
  return false;
}

// Runs of separators and those at either end yield no empty component: "a\b//c/" gives "a", "b"
// and "c".
std::vector<std::string> path_components(const std::string& p) {
  std::vector<std::string> out;
  std::string current;
  for (char c : p) {
    if (is_separator(c)) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

void create_folder(const fs::path& folder, const std::string& failure) {
  std::error_code ec;
  // A folder that already exists is no error here, so callers can ask for it each time.
  fs::create_directories(folder, ec);
  if (ec) throw HubError(failure + ec.message());
}

bool has_scheme(const std::string& url) {
  if (url.empty() || !is_ascii_letter(url[0])) return false;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return true;
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

fs::path hub_root_dir(const HubEnvironment& env) {
  if (!env.plugins.app_data_dir) throw HubError("unknown path");
  const fs::path root = *env.plugins.app_data_dir / ".tavro" / "hub";
  create_folder(root, "Failed to create hub root directory: ");
  return root;
}

fs::path create_hub_staging_dir(const HubEnvironment& env, const std::string& listing_id, const std::string& version) {
  const fs::path parent = hub_root_dir(env) / "plugin-staging";
  create_folder(parent, "Failed to create staging directory: ");
  // The time stamp gives installs of one version made at different milliseconds separate folders.
  const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const fs::path staging =
      parent / (sanitize_install_name(listing_id) + "-" + sanitize_install_name(version) + "-" + std::to_string(stamp));
  create_folder(staging, "Failed to create staging plugin dir: ");
  return staging;
}

std::string sanitize_install_name(const std::string& input) {
  std::string out;
  std::size_t pos = 0;
  while (pos < input.size()) {
    const char c = input[pos];
    const std::size_t before = pos;
    text::next_code_point(input, pos);
    // Ensures progress, so the loop ends even if no code point was consumed.
    if (pos == before) ++pos;
    // Only a one-byte character can be kept, and a longer one becomes a single "_": "a/b é" turns
    // into "a_b__".
    const bool keep = pos == before + 1 && (is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_');
    out += keep ? c : '_';
  }
  return out;
}

void validate_package_file_path(const std::string& path) {
  // This also guarantees that path[0] exists for the tests below.
  if (text::trim_unicode_space(path).empty()) throw HubError("File path cannot be empty");
  if (windows_absolute_path(path)) throw HubError("Absolute file paths are not allowed");
  const bool rooted = is_separator(path[0]);
  const bool drive_relative = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
  bool climbs = false;
  // Only a whole ".." component counts, so "a..b" passes, while "a/../b" is refused although it
  // would stay inside the folder.
  for (const auto& component : path_components(path))
    if (component == "..") climbs = true;
  if (rooted || drive_relative || climbs) throw HubError("Path traversal is not allowed: " + path);
}

fs::path package_relative_path(const std::string& path) {
  fs::path out;
  for (const auto& component : path_components(path))
    if (component != ".") out /= component;
  return out;
}

void ensure_https_package_url(const std::string& url) {
  // Tested before parsing so that a relative URL gets this text instead of the parser's.
  if (!has_scheme(url)) throw HubError("Invalid package URL: relative URL without a base");
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) throw HubError("Invalid package URL: " + parsed.error().message());
  if (text::ascii_lower(parsed->scheme()) != "https") throw HubError("Plugin package URL must use https");
}

std::string normalize_hub_sha256_hex(const std::string& digest) {
  auto hex = platform::sha256_hex_from_text(digest);
  if (!hex) throw HubError("checksum_sha256 must be a 64-character hex SHA-256 digest");
  return *hex;
}

}  // namespace tavro::hub
