/*
 * Builds the external folder's path from the host's folders, testing the resource entry anew on
 * each call, so the answer can change while the program runs.
 */
#include "core/python_runtime/runtime_roots.h"
#include "base/text/path_exists.h"

#include <system_error>

namespace tavro::python_runtime {

namespace fs = std::filesystem;


fs::path fallback_external_root(const HostFolders& folders) {
  return folders.local_data_dir.value_or(fs::path(".")) / "tavro" / "external";
}

fs::path external_root_dir(const HostFolders& folders) {
  if (folders.resource_dir) {
    fs::path candidate = *folders.resource_dir / "external";
    if (text::path_exists(candidate)) return candidate;
  }
  return fallback_external_root(folders);
}

std::vector<fs::path> external_root_candidates(const HostFolders& folders) {
  std::vector<fs::path> out{fallback_external_root(folders)};
  if (folders.resource_dir) {
    fs::path candidate = *folders.resource_dir / "external";
    // The comparison is on normalised text, so "a/./external" and "a/external" are listed once;
    // links are not resolved.
    if (text::path_exists(candidate) && candidate.lexically_normal() != out.front().lexically_normal())
      out.push_back(candidate);
  }
  return out;
}

}  // namespace tavro::python_runtime
