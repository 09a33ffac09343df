// The plug-in commands: listing, lookup, install from a folder, removal, the plugins folder's
// path, parameter validation and the file listing.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::plugins {

void register_plugin_commands(surface::CommandTable& table);

}  // namespace tavro::plugins
