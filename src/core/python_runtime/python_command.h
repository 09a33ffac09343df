// The prepared command every child that runs the runtime's Python starts from: the interpreter,
// told where its home is and kept away from the user's own package folder.
#pragma once

#include "platform/process/child_command.h"

#include <filesystem>
#include <string>

namespace tavro::python_runtime {

// The interpreter as program, no arguments, the inherited environment with PYTHONHOME = home and
// PYTHONNOUSERSITE = "1", no console window, the inherited working folder. Starts nothing.
process::ChildCommand python_runtime_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& home);

// Runs "-c import <module>" with the prepared command: true when it exits with 0. Throws
// PythonRuntimeError("Failed to check Python module '<module>': <cause>") when the interpreter
// cannot be started.
bool python_module_importable(const std::filesystem::path& executable, const std::filesystem::path& home,
                              const std::string& module);

}  // namespace tavro::python_runtime
