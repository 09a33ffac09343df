/*
 * Finds the inference scripts and the Python environment. get_inference_dir probes the working
 * folder's layout before the resource folder, logs each probe and returns the first hit.
 * find_bundled_python_env leaves the search to the runtime locator and only adjusts the root it
 * reports. Lookup failures leave both as JobError.
 */
#include "core/jobs/inference_lookups.h"
#include "base/text/path_exists.h"
#include "base/text/utf8.h"

#include "core/jobs/job_error.h"
#include "core/python_runtime/python_runtime_locator.h"

#include <system_error>

namespace tavro::jobs {

namespace fs = std::filesystem;

namespace {

std::string lossy(const fs::path& p) { return text::lossy_utf8(p.native()); }

const char* yes_no(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string get_inference_dir(const python_runtime::HostFolders& folders, std::ostream& out) {
  if (folders.current_dir) {
    fs::path base = *folders.current_dir;
    out << "[get_inference_dir] Current directory: " << base.string() << "\n";
    // Started in "/proj/build", the lookup moves up to "/proj" and checks "/proj/src/inference".
    // Only the last folder name is compared.
    if (base.filename() == kDevelopmentShellFolder) {
      out << "[get_inference_dir] In the " << kDevelopmentShellFolder << " folder, going up to the project root\n";
      if (base.has_parent_path()) base = base.parent_path();
    }
    const fs::path candidate = base / "src" / "inference";
    const bool found = text::path_exists(candidate);
    out << "[get_inference_dir] Checking src/inference: " << candidate.string() << " (exists: " << yes_no(found) << ")\n";
    if (found) {
      out << "[get_inference_dir] Returning src/inference path\n";
      return lossy(candidate);
    }
  }
  // Reached when the working folder is unknown or holds no scripts, so a development tree wins
  // over installed files.
  if (folders.resource_dir) {
    const fs::path& r = *folders.resource_dir;
    for (const fs::path& candidate : {r / "inference", r / "_up_" / "src" / "inference"}) {
      const bool found = text::path_exists(candidate);
      out << "[get_inference_dir] Checking resource dir: " << candidate.string() << " (exists: " << yes_no(found)
          << ")\n";
      if (found) {
        out << "[get_inference_dir] Returning resource dir path\n";
        return lossy(candidate);
      }
    }
  }
  out << "[get_inference_dir] ERROR: Could not find inference directory\n";
  throw JobError("Could not find inference directory");
}

PythonEnvLocation find_bundled_python_env(const python_runtime::HostFolders& folders) {
  python_runtime::PythonRuntime runtime;
  try {
    runtime = python_runtime::locate_python_runtime(folders);
  } catch (const std::exception& e) {
    // Callers handle JobError, so the locator's exceptions are turned into it with their text
    // kept.
    throw JobError(e.what());
  }
  PythonEnvLocation location{runtime.executable, runtime.home};
  // Climbs from the interpreter's home: "/opt/rt/Python.framework/Versions/Current" gives the root
  // "/opt/rt". Without such a folder the root stays the home itself. The comparison with the
  // parent ends the loop at the top of the file system, where a path is its own parent.
  for (fs::path p = runtime.home; p.has_parent_path() && p.parent_path() != p; p = p.parent_path()) {
    if (p.filename() == "Python.framework") {
      location.root = p.parent_path();
      break;
    }
  }
  return location;
}

std::string python_executable_path(const python_runtime::HostFolders& folders) {
  return lossy(find_bundled_python_env(folders).python_executable);
}

}  // namespace tavro::jobs
