// The marketplace model store's commands.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::marketplace {

void register_marketplace_commands(surface::CommandTable& table);

}  // namespace tavro::marketplace
