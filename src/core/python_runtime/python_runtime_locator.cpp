/*
 * Finds the interpreter by testing for files in a fixed order of folders and returning the first
 * hit. python_runtime_candidate knows the layouts inside one folder, probe_pair tries a folder and
 * its alternative, python_runtime_roots repeats this up the parent folders, and
 * locate_python_runtime strings the stages together. The early stages look only at windows-x86;
 * the other platform folders are reached only by the upward searches. A separate function picks
 * the library folder of a home.
 */
#include "core/python_runtime/python_runtime_locator.h"
#include "base/text/path_exists.h"

#include "core/python_runtime/runtime_roots.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <vector>

namespace tavro::python_runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 4> kPlatformFolders{"windows-x86", "macos-arm64", "linux-x64", "linux-arm64"};
constexpr std::array<const char*, 3> kFrameworkVersions{"Current", "3.12", "3.13"};
constexpr int kUpwardLevels = 6;

std::optional<PythonRuntime> probe_pair(const fs::path& first, const fs::path& second) {
  if (auto r = python_runtime_candidate(first)) return r;
  return python_runtime_candidate(second);
}

// The minor number of a "python3.N[...]" folder name; 0 when it cannot be read.
std::uint32_t minor_of(const std::string& name) {
  // "python3.13" and "python3.13.1" both give 13; "python3.13t" gives 0, because the digits must
  // reach the next dot or the end. A number too large for 32 bits gives 0 as well.
  static const std::string prefix = "python3.";
  if (name.rfind(prefix, 0) != 0) return 0;
  std::string_view rest(name);
  rest.remove_prefix(prefix.size());
  rest = rest.substr(0, rest.find('.'));
  // from_chars does not accept a leading plus sign, so it is taken off here.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty()) return 0;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc() || end != rest.data() + rest.size()) return 0;
  return value;
}

}  // namespace

std::optional<PythonRuntime> python_runtime_candidate(const fs::path& folder) {
  if (fs::path exe = folder / "python.exe"; text::path_exists(exe)) return PythonRuntime{exe, folder};
  for (const char* version : kFrameworkVersions) {
    // In a framework the version folder becomes the home, not the folder that was probed.
    fs::path home = folder / "Python.framework" / "Versions" / version;
    if (fs::path exe = home / "bin" / "python3"; text::path_exists(exe)) return PythonRuntime{exe, home};
  }
  if (fs::path exe = folder / "bin" / "python3"; text::path_exists(exe)) return PythonRuntime{exe, folder};
  if (fs::path exe = folder / "python" / "bin" / "python3"; text::path_exists(exe)) return PythonRuntime{exe, folder / "python"};
  return std::nullopt;
}

std::optional<PythonRuntime> python_runtime_roots(const fs::path& start) {
  fs::path level = start;
  for (int i = 0; i < kUpwardLevels; ++i) {
    fs::path base = level / "src" / "external";
    for (const char* platform : kPlatformFolders)
      if (auto r = probe_pair(base / platform / "python", base / platform)) return r;
    if (auto r = python_runtime_candidate(base / "python")) return r;
    // From /w/a the loop tries /w/a, /w and /, then stops with levels to spare, because the parent
    // of the root is the root itself.
    if (!level.has_parent_path() || level.parent_path() == level) break;
    level = level.parent_path();
  }
  return std::nullopt;
}

PythonRuntime locate_python_runtime(const HostFolders& folders) {
  for (const fs::path& root : external_root_candidates(folders))
    if (auto r = probe_pair(root / "windows-x86" / "python", root / "windows-x86")) return *r;
  if (folders.current_dir) {
    fs::path base = *folders.current_dir / "src" / "external" / "windows-x86";
    if (auto r = probe_pair(base / "python", base)) return *r;
  }
  if (folders.resource_dir) {
    const fs::path& q = *folders.resource_dir;
    for (const fs::path& base : {q / "external", q / "_up_" / "external-staging" / "external",
                                 q / "external-staging" / "external"})
      if (auto r = probe_pair(base / "windows-x86" / "python", base / "windows-x86")) return *r;
  }
  // This search starts at the working folder itself, so it repeats the earlier probe there but
  // adds the other platforms and the parents. Coming this late, it lets a runtime in the resource
  // folder win over those.
  if (folders.current_dir)
    if (auto r = python_runtime_roots(*folders.current_dir)) return *r;
  if (folders.executable_dir)
    if (auto r = python_runtime_roots(*folders.executable_dir)) return *r;
  throw PythonRuntimeError(kNoPythonRuntimeText);
}

std::optional<fs::path> python_runtime_site_packages(const fs::path& home) {
  fs::path lib = home / "lib";
  if (!text::path_exists(lib)) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(lib, ec);
  if (ec) return std::nullopt;
  std::vector<std::pair<std::string, fs::path>> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code dir_ec;
    if (name.rfind("python3.", 0) == 0 && fs::is_directory(it->path(), dir_ec)) kept.emplace_back(name, it->path());
  }
  // Minor versions are compared as numbers, so "python3.13" precedes "python3.9", which text order
  // would reverse. Unreadable names sort last, and equal ones stay in listing order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return python_minor_version_order(a.first, b.first); });
  if (kept.empty()) return std::nullopt;
  // The result is the python3.N folder itself, not a folder below it.
  return kept.front().second;
}

bool python_minor_version_order(const std::string& a, const std::string& b) { return minor_of(a) > minor_of(b); }

}  // namespace tavro::python_runtime
