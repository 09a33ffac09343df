// The search-path file ("python*._pth") of an embeddable Windows-style runtime: makes sure it
// lists "Lib" and "Lib\site-packages" and switches on "import site", so that installed packages
// are importable. Runtimes of the other layouts have no such file and are left alone.
#pragma once

#include <filesystem>

namespace tavro::python_runtime {

// Throws PythonRuntimeError with "Failed to inspect bundled Python directory: ", "Failed to read
// <path>: " or "Failed to update <path>: " and the cause. Writes the file only when it changed.
void ensure_pth_site_packages(const std::filesystem::path& home);

}  // namespace tavro::python_runtime
