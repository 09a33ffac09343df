// The dependency manager's commands: list_packages, get_installed_dependencies,
// check_dependency_status, install_packages and uninstall_packages, with the
// "dep-install-progress" event.
#pragma once

#include "commands/surface/command_table.h"
#include "core/dependencies/dependency_environment.h"

#include <functional>

namespace tavro::dependencies {

// How a command builds its environment; the application reads the system, tests their own.
using DependencyEnvironmentFactory = std::function<dependencies::DependencyEnvironment(const surface::AppHandle&)>;

void register_dependency_commands(surface::CommandTable& table);
void register_dependency_commands(surface::CommandTable& table, DependencyEnvironmentFactory environment);

}  // namespace tavro::dependencies
