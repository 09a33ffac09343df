// The commands the application shell answers itself: window operations of the calling window,
// the packaging question and the live-preview address.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::app {

void register_shell_commands(surface::CommandTable& table);

}  // namespace tavro::app
