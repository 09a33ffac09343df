// The hub commands: listing details from GitHub and Hugging Face, plug-in installs from a pinned
// package or from the page's manifest and files, the dependency check and preset installs.
#pragma once

#include "commands/surface/command_table.h"
#include "core/hub/hub_service.h"

namespace tavro::surface {
struct AppHandle;
}

namespace tavro::hub {

// The running application's hub environment: the application's plug-in environment and the hub's
// settings.
HubEnvironment app_hub_environment(const surface::AppHandle& app);

// The application's model folders: its data folder, the custom-model folder and the first model
// search root. The command line's check uses the same folders.
HubModelFolders current_hub_model_folders();

void register_hub_commands(surface::CommandTable& table);

}  // namespace tavro::hub
