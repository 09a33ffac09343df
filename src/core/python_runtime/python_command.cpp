/*
 * Builds the common interpreter command and uses it to test whether a module can be imported, by
 * letting a child Python try.
 */
#include "core/python_runtime/python_command.h"

#include "core/python_runtime/python_runtime_locator.h"
#include "platform/process/process_error.h"
#include "platform/process/run_to_completion.h"

namespace tavro::python_runtime {

process::ChildCommand python_runtime_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& home) {
  process::ChildCommand command(executable.string());
  command.env("PYTHONHOME", home.string()).env("PYTHONNOUSERSITE", "1").no_window();
  return command;
}

bool python_module_importable(const std::filesystem::path& executable, const std::filesystem::path& home,
                              const std::string& module) {
  process::ChildCommand command = python_runtime_command(executable, home);
  command.args({"-c", "import " + module});
  try {
    // A failed import is an answer, not an error: the child exits with a non-zero code and the
    // result is false. Only a ProcessError becomes an exception.
    return process::run_to_completion(std::move(command)).status.success();
  } catch (const process::ProcessError& e) {
    throw PythonRuntimeError("Failed to check Python module '" + module + "': " + e.what());
  }
}

}  // namespace tavro::python_runtime
