// The external runtime's commands: check_external_resources (the readiness record) and
// download_external_resources (the runtime install), with the "external-download-progress" and
// "external-download-done" events.
#pragma once

#include "commands/surface/app_handle.h"
#include "commands/surface/command_table.h"
#include "core/dependencies/dependency_environment.h"

namespace tavro::external_bundle {

void register_external_bundle_commands(surface::CommandTable& table);
// With the dependency environment a test gives.
void register_external_bundle_commands(surface::CommandTable& table,
                                       surface::FromApp<dependencies::DependencyEnvironment> environment);

}  // namespace tavro::external_bundle
