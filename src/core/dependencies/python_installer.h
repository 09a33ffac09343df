// Installing a catalog Python package into the runtime's own interpreter with uv's pip interface,
// run as a module of that interpreter (never a Python found on the PATH). Four dependencies have
// install plans of their own: "tensorrt", "torch_tensorrt", "vsspandrel" and "torch-cuda".
#pragma once

#include "core/dependencies/dependency_environment.h"
#include "core/python_runtime/python_runtime_locator.h"
#include "platform/process/child_command.h"

#include <memory>
#include <string>
#include <vector>

namespace tavro::dependencies {

// The runtime once pip and uv can run in it: pip through the pip bootstrap, uv probed with
// "--version" and else installed with pip. With env.uv_ready set, a runtime found ready is not
// checked again while its interpreter is the same file. Throws DependencyError.
python_runtime::PythonRuntime ensure_uv_available(const DependencyEnvironment& env);
// An empty record for DependencyEnvironment::uv_ready.
std::shared_ptr<UvReadyMemo> new_uv_ready_memo();

// The prepared Python command of the runtime, joined to the operation's job, with the package
// index and certificate settings handed to pip and uv when they are set.
process::ChildCommand python_child(const DependencyEnvironment& env, const python_runtime::PythonRuntime& runtime);

// "--no-cache-dir" -> "--no-cache", "--force-reinstall" -> "--reinstall", the rest unchanged.
std::vector<std::string> translate_pip_flags_for_uv(const std::vector<std::string>& args);
std::string python_requirement_spec(const package_registry::DependencyDef& dependency, const package_registry::CatalogSettings& settings);

// One "uv pip" command for the runtime's interpreter; answers the installed paths (the
// interpreter's path). Throws DependencyError ("uv pip failed for <package>: <stderr>").
std::vector<std::string> run_uv_pip(const DependencyEnvironment& env, const std::vector<std::string>& args,
                                    const package_registry::DependencyDef& dependency, bool use_extra_index);

std::vector<std::string> install_python_dependency(const DependencyEnvironment& env, const package_registry::DependencyDef& dependency);

}  // namespace tavro::dependencies
