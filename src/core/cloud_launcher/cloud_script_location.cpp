/*
 * Tries the launcher's possible places in a fixed order and answers the first that exists: the
 * source tree if the lookup is allowed, then the two resource places, then the folder beside the
 * executable. A folder that the host does not supply is skipped, and running out of places throws.
 */
#include "core/cloud_launcher/cloud_script_location.h"

#include "core/cloud_launcher/launch_error.h"

#include <system_error>

namespace tavro::cloud_launcher {

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // Looks at the entry itself, so a link counts as present even if its target is missing.
  return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

}  // namespace

fs::path find_cloud_script(const python_runtime::HostFolders& folders, std::ostream& log, bool development_lookup) {
  if (development_lookup && folders.current_dir) {
    fs::path base = *folders.current_dir;
    // Started in "/w/src", the base becomes "/w", so the candidate is
    // "/w/src/cloud/call_modal_function.py", the same as when started in "/w".
    if (base.filename() == kBackendProjectFolder && base.has_parent_path() && base.parent_path() != base)
      base = base.parent_path();
    const fs::path candidate = base / "src" / "cloud" / kCloudLauncherName;
    if (entry_exists(candidate)) {
      log << "[Cloud] Using dev cloud script: " << candidate.string() << "\n";
      return candidate;
    }
  }
  if (folders.resource_dir) {
    for (const fs::path& candidate : {*folders.resource_dir / "cloud" / kCloudLauncherName,
                                      *folders.resource_dir / "_up_" / "src" / "cloud" / kCloudLauncherName}) {
      if (entry_exists(candidate)) {
        log << "[Cloud] Using bundled cloud script: " << candidate.string() << "\n";
        return candidate;
      }
    }
  }
  if (folders.executable_dir) {
    const fs::path candidate = *folders.executable_dir / "cloud" / kCloudLauncherName;
    if (entry_exists(candidate)) return candidate;
  }
  throw CloudLaunchError("Could not find call_modal_function.py. Ensure the cloud scripts are bundled with the application.");
}

}  // namespace tavro::cloud_launcher
