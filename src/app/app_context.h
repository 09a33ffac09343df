// The compiled-in application context, built once at start-up on a thread with an 8 MiB stack.
#pragma once

#include "config/app_config.h"
#include "config/command_permissions.h"
#include "config/embedded_assets.h"

namespace tavro::app {

struct AppContext {
  config::AppConfig config;
  const config::EmbeddedAssetTable* assets;
  config::CommandPermissions permissions;
};

AppContext build_app_context();

// Runs build_app_context on its own 8 MiB thread and joins it. A failure to create the thread,
// or a build that fails, ends the process with status 101 after the crash log has its entry.
AppContext build_app_context_on_thread();

}  // namespace tavro::app
