// Builds the fixed command table from every command family that this build contains.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::app {

surface::CommandTable build_command_table();

}  // namespace tavro::app
