// Where the inference material lies: the folder of the inference scripts (development layout or
// installed layout) and the runtime's Python environment, whose root holds the VapourSynth
// plug-ins and trtexec. Both only look at the file system.
#pragma once

#include "core/python_runtime/host_folders.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace tavro::jobs {

// The last folder name of the working folder in the development layout (the program started from
// the build folder inside the project root); the lookup then starts at the project root.
inline constexpr const char* kDevelopmentShellFolder = "build";

// "<base>/src/inference" when it exists (base: the working folder, or its parent in the
// development layout), else the first existing of "<resource>/inference" and
// "<resource>/_up_/src/inference". Every check is printed to `out` as one
// "[get_inference_dir] ..." line. Throws JobError("Could not find inference directory").
std::string get_inference_dir(const python_runtime::HostFolders& folders, std::ostream& out);

struct PythonEnvLocation {
  std::filesystem::path python_executable;
  // The folder the interpreter was found in; for a framework layout the folder that holds
  // "Python.framework".
  std::filesystem::path root;
};

// The runtime's Python as the whole system finds it (the runtime lookup's order: the installed
// runtime roots, then the development layouts). Throws JobError("Could not locate bundled Python
// environment").
PythonEnvLocation find_bundled_python_env(const python_runtime::HostFolders& folders);

// The interpreter's path as text (invalid characters replaced).
std::string python_executable_path(const python_runtime::HostFolders& folders);

}  // namespace tavro::jobs
