// The external runtime's commands: check_external_resources (the readiness record) and
// download_external_resources (the runtime install), with the "external-download-progress" and
// "external-download-done" events.
#pragma once

#include "commands/dependencies/register_dependency_commands.h"
#include "commands/surface/command_table.h"

namespace tavro::external_bundle {

void register_external_bundle_commands(surface::CommandTable& table);
void register_external_bundle_commands(surface::CommandTable& table, dependencies::DependencyEnvironmentFactory environment);

}  // namespace tavro::external_bundle
