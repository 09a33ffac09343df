/*
 * Turns environment variables into folder paths, with fixed places below the home folder as the
 * fallback. The home folder and the XDG variables go through env_path, so an unset, empty or
 * relative value counts as absent, and without a usable HOME a fallback yields nullopt. Nothing is
 * cached: each call reads its sources again.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace tavro::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  fs::path p(v);
  // A relative value would depend on the working directory, so XDG_CACHE_HOME=cache is ignored and
  // cache_dir answers ~/.cache.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> xdg(const char* var, const char* fallback_below_home) {
  if (auto p = env_path(var)) return p;
  if (auto h = home_dir()) return *h / fallback_below_home;
  return std::nullopt;
}

// Reads XDG_<NAME>_DIR from user-dirs.dirs, which the desktop keeps up to date.
std::optional<fs::path> user_dir(const char* key) {
  auto home = home_dir();
  auto cfg = config_dir();
  if (!home || !cfg) return std::nullopt;
  std::ifstream in(*cfg / "user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=\"";
  while (std::getline(in, line)) {
    // The size test demands a closing quote besides the opening one. A line that ends right after
    // the prefix would make the length in the next statement wrap below zero.
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // The slash after $HOME is skipped, because appending an absolute path would replace the home
    // folder: "$HOME/Music" leaves "Music". A bare "$HOME" leaves an empty rest and so means the
    // home folder.
    if (value.rfind("$HOME", 0) == 0) return *home / value.substr(value.size() > 5 ? 6 : 5);
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir() { return env_path("HOME"); }
std::optional<fs::path> local_data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> config_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> cache_dir() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> documents_dir() {
  if (auto p = user_dir("XDG_DOCUMENTS_DIR")) return p;
  if (auto h = home_dir()) return *h / "Documents";
  return std::nullopt;
}

std::optional<fs::path> downloads_dir() {
  if (auto p = user_dir("XDG_DOWNLOAD_DIR")) return p;
  if (auto h = home_dir()) return *h / "Downloads";
  return std::nullopt;
}

fs::path temp_dir() {
  std::error_code ec;
  // With the error code, a TMPDIR that is no existing directory leads to /tmp instead of an
  // exception.
  auto p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

std::optional<fs::path> app_data_dir() {
  auto base = local_data_dir();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}
std::optional<fs::path> app_local_data_dir() { return app_data_dir(); }
std::optional<fs::path> app_config_dir() {
  auto base = config_dir();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}
std::optional<fs::path> app_cache_dir() {
  auto base = cache_dir();
  if (!base) return std::nullopt;
  return *base / kAppIdentifier;
}

fs::path logs_dir() {
  auto base = local_data_dir();
  fs::path dir = (base ? *base : fs::path(".")) / "tavro" / "logs";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

}  // namespace tavro::platform
