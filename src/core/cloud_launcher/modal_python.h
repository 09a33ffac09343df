// The Python interpreter that runs the cloud job launcher: the runtime's own interpreter when the
// runtime is installed (and then only it), else the first of "python", "python3" and "py" on the
// search path that can import the Modal client package. Each candidate is probed with
// "-c import modal; print('ok')" under a time limit; nothing is cached between calls.
#pragma once

#include "core/python_runtime/host_folders.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

namespace tavro::cloud_launcher {

inline constexpr const char* kModalProbeCode = "import modal; print('ok')";
// A probe that has not answered by then is stopped and counts as failed.
inline constexpr std::chrono::seconds kModalProbeLimit{60};

struct ModalPythonSearch {
  python_runtime::HostFolders folders;
  // The program search path for the fallback names; only absolute folders are searched, never
  // the current folder (an empty or relative entry is skipped).
  std::string search_path;
  std::chrono::milliseconds probe_limit = kModalProbeLimit;

  // This process's folders and PATH.
  static ModalPythonSearch current();
};

// The interpreter's path (absolute). Writes "[Cloud] Using bundled Python with Modal SDK: <path>"
// or "[Cloud] Using fallback system Python with Modal SDK: <path>" to `log`. Throws
// CloudLaunchError with "Failed to probe Modal SDK in bundled Python: ...", "Bundled Python does
// not have Modal SDK installed (<path>). Install dependencies to include the 'modal' package." or
// "Could not find a Python installation with the Modal SDK. ...".
std::filesystem::path find_modal_python(const ModalPythonSearch& search, std::ostream& log);

}  // namespace tavro::cloud_launcher
