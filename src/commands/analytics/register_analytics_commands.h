// "analytics_status" (whether an analytics key is configured) and "send_analytics_events" {events}.
#pragma once

#include "commands/surface/command_table.h"

namespace tavro::analytics {

void register_analytics_commands(surface::CommandTable& table);

}  // namespace tavro::analytics
