// The presence commands: discord_rpc_connect, discord_rpc_set_activity and discord_rpc_disconnect.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::discord_rpc {

void register_discord_commands(surface::CommandTable& table);

}  // namespace tavro::discord_rpc
