// Finding the runtime's Python interpreter. The system never uses a Python that happens to be
// installed on the machine: it runs the one the dependency manager unpacked into the external
// runtime folder, or, in a development layout, one in the source tree or near the executable.
//
// The search probes a fixed, ordered list of folders; the first interpreter found wins. Nothing
// is cached: every call searches again, so a runtime installed meanwhile is seen.
#pragma once

#include "core/python_runtime/host_folders.h"
#include "base/named_error.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::python_runtime {

// A located runtime: the interpreter file and the home folder that contains it.
struct PythonRuntime {
  std::filesystem::path executable;
  std::filesystem::path home;
  bool operator==(const PythonRuntime&) const = default;
};

// A failure of the runtime operations; what() is the complete text.
using PythonRuntimeError = base::NamedError<struct PythonRuntimeErrorTag>;

inline constexpr const char* kNoPythonRuntimeText = "Could not locate bundled Python environment";

// Probes one folder D: D/python.exe; D/Python.framework/Versions/{Current,3.12,3.13}/bin/python3;
// D/bin/python3; D/python/bin/python3. Existence alone decides (a folder named python.exe counts).
std::optional<PythonRuntime> python_runtime_candidate(const std::filesystem::path& folder);

// Searches S and up to five ancestors: per level the four platform folders under src/external
// (each with its "python" sub-folder first), then src/external/python.
std::optional<PythonRuntime> python_runtime_roots(const std::filesystem::path& start);

// The six stages: the external runtime roots, the working folder's src/external/windows-x86, the
// resource folder's three bases, the upward searches from the working folder and from the
// executable's folder. Throws PythonRuntimeError(kNoPythonRuntimeText).
PythonRuntime locate_python_runtime(const HostFolders& folders);

// The newest "python3.N" folder under home/lib, or nothing.
std::optional<std::filesystem::path> python_runtime_site_packages(const std::filesystem::path& home);

// The order of library folder names: the higher minor version first ("python3.13" before
// "python3.12" before "python3.9"); names whose minor number cannot be read count as 0.
bool python_minor_version_order(const std::string& a, const std::string& b);

}  // namespace tavro::python_runtime
