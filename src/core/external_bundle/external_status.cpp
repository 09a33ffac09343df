/*
 * Reports whether the external runtime is ready, outdated, incomplete or missing. The dependency
 * manager's answer is used when it gives one; if it throws, legacy_status judges the folder layout
 * in stages: existence, component folders, plug-in and shaders, then the version marker. The first
 * stage that finds a problem decides the status. File-system queries use error codes, so an
 * unreadable path counts as absent instead of raising an exception.
 */
#include "core/external_bundle/external_runtime.h"
#include "base/text/ascii.h"
#include "core/external_bundle/legacy_layout.h"
#include "core/external_bundle/bundle_log.h"

#include "base/runtime/log_facility.h"
#include "base/text/utf8.h"
#include "core/dependencies/package_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tavro::external_bundle {

namespace fs = std::filesystem;
using namespace detail;

namespace {

// "Exists" here means the metadata can be read (a link counts by what it points to); an error
// counts as absent.
bool readable(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec)) && !ec;
}

std::string trim_unicode(const std::string& s) { return std::string(text::trim_unicode_space(s)); }

types::ExternalStatus legacy_status(const dependencies::DependencyEnvironment& env) {
  const fs::path root = env.external_root();
  std::optional<fs::path> models_fallback;
  // A models folder among the application's resources can stand in for the one under the runtime
  // root.
  if (env.folders.resource_dir) {
    fs::path candidate = *env.folders.resource_dir / "models";
    if (readable(candidate)) models_fallback = candidate;
  }
  types::ExternalStatus s;
  // With the root absent but the fallback present the check goes on: python and ffmpeg are then
  // listed as missing and the status is "incomplete", not "missing".
  if (!readable(root) && !models_fallback) {
    s.status = "missing";
    s.details = {"External resources directory does not exist"};
    return s;
  }
  const std::optional<std::string> marker = read_bundle_version_marker(root);
  s.bundle_version = marker;

  for (const auto& [name, path] : external_bundle_component_dirs(root)) {
    if (readable(path)) continue;
    if (name == "models" && models_fallback) continue;
    s.details.push_back(name + " (" + shown(path) + ")");
  }
  // The finer checks run only once the component folders are there, so one absent folder is not
  // reported twice.
  if (s.details.empty()) s.details = check_external_bundle_components(root, models_fallback);
  if (!s.details.empty()) {
    s.status = "incomplete";
    return s;
  }
  // Compared without surrounding white space, so a marker file that ends in a newline still
  // matches. A missing marker falls through to "outdated".
  if (marker && trim_unicode(*marker) == kLegacyBundleVersion) {
    s.status = "ready";
    return s;
  }
  const std::string installed = marker.value_or("unknown");
  logger()->info("External bundle outdated: installed={}, expected={}", installed, kLegacyBundleVersion);
  s.status = "outdated";
  s.details = {"Installed bundle v" + installed + " \u2192 updating to v" + kLegacyBundleVersion};
  return s;
}

}  // namespace

std::vector<std::pair<std::string, fs::path>> external_bundle_component_dirs(const fs::path& root) {
  // The order here is the order of the reported details, and legacy_status compares against the
  // name "models" to apply its fallback, so the two must stay in step.
  return {{"python", root / "windows-x86" / "python"}, {"ffmpeg", root / "windows-x86" / "ffmpeg"}, {"models", root / "models"}};
}

fs::path anime4k_glsl_dir(const fs::path& models_root) { return models_root / "upstream-repos" / "Anime4K" / "glsl"; }

std::vector<std::string> check_external_bundle_components(const fs::path& root, const std::optional<fs::path>& models_fallback) {
  std::vector<std::string> issues;
  const fs::path plugins = root / "windows-x86" / "vapoursynth64" / "plugins";
  bool found = false;
  std::error_code ec;
  // A folder that is absent or cannot be listed ends up as "plug-in not found"; the iteration goes
  // through ec so that a failure midway ends the loop without throwing.
  if (fs::is_directory(plugins, ec)) {
    fs::directory_iterator it(plugins, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      // Lower case makes both tests ignore case: "VS_Placebo.DLL" becomes "vs_placebo.dll", which
      // has a known ending and contains "placebo".
      const std::string name = text::ascii_lower(text::lossy_utf8(it->path().filename().string()));
      bool plugin_file = name.ends_with(".dll") || name.ends_with(".dylib") || name.ends_with(".so");
      if (plugin_file && name.find("placebo") != std::string::npos) {
        found = true;
        break;
      }
    }
  }
  if (!found) issues.push_back("anime4k runtime missing placebo shader plugin in " + shown(plugins));

  fs::path models_root = root / "models";
  // The root's own models folder wins whenever it is readable; the fallback does not fill gaps
  // inside it.
  if (!readable(models_root) && models_fallback) models_root = *models_fallback;
  const fs::path shaders = anime4k_glsl_dir(models_root);
  // The first missing folder adds one line for the shader root and ends the loop, so several
  // missing folders still give a single issue.
  for (const char* sub : {"Restore", "Upscale", "Upscale+Denoise"}) {
    if (!readable(shaders / sub)) {
      issues.push_back("anime4k shader folders missing under " + shown(shaders));
      break;
    }
  }
  return issues;
}

// Answers the marker's text untrimmed, or nothing when the file is absent, unreadable or not
// UTF-8. An empty file is a marker with empty text, which callers see as present.
std::optional<std::string> read_bundle_version_marker(const fs::path& root) {
  const fs::path marker = root / kBundleVersionMarker;
  std::error_code ec;
  if (!fs::is_regular_file(marker, ec)) return std::nullopt;
  std::ifstream in(marker, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string s = text.str();
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

types::ExternalStatus check_external_resources(const dependencies::DependencyEnvironment& env) {
  types::DependencyStatus dependency;
  try {
    // Only an exception leads to the legacy check; a report of missing packages is a valid answer
    // and is passed on.
    dependency = dependencies::compute_dependency_status(env);
  } catch (const std::exception&) {
    // The dependency manager cannot report: the folder layout answers instead.
    return legacy_status(env);
  }
  types::ExternalStatus s;
  s.status = dependency.status;
  s.details = dependency.details;
  // The marker only fills in the version shown; it has no influence on the dependency manager's
  // status.
  if (auto marker = read_bundle_version_marker(env.external_root())) s.bundle_version = trim_unicode(*marker);
  return s;
}

}  // namespace tavro::external_bundle
