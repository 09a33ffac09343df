// The plug-in commands: listing, lookup, install from a folder, removal, the plugins folder's
// path, parameter validation and the file listing.
#pragma once

#include "commands/surface/command_table.h"
#include "core/plugins/plugin_service.h"

namespace tavro::surface {
struct AppHandle;
}

namespace tavro::plugins {

// The running application's plug-in environment: its folders and settings, progress events to
// the page, and pip's children joined to a job that the exit cancels.
PluginEnvironment app_plugin_environment(const surface::AppHandle& app);

void register_plugin_commands(surface::CommandTable& table);

}  // namespace tavro::plugins
