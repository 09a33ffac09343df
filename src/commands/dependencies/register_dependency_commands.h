// The dependency manager's commands: list_packages, get_installed_dependencies,
// check_dependency_status, install_packages and uninstall_packages, with the
// "dep-install-progress" event.
#pragma once

#include "commands/surface/app_handle.h"
#include "commands/surface/command_table.h"
#include "core/dependencies/dependency_environment.h"

namespace tavro::dependencies {

// How a command builds its environment; the application reads the system, tests their own.
using DependencyEnvironmentFactory = surface::FromApp<DependencyEnvironment>;

void register_dependency_commands(surface::CommandTable& table);
void register_dependency_commands(surface::CommandTable& table, DependencyEnvironmentFactory environment);

}  // namespace tavro::dependencies
