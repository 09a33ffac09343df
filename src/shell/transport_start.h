// What every transport is started with: the configuration, the command permissions and the
// embedded pages, the application's services, the command dispatcher, the setup hook that runs
// once the transport's shell core exists, and the writer of a start-up failure. The application
// builds one at start-up and hands it to the transport it chose.
#pragma once

#include "commands/surface/app_handle.h"
#include "commands/surface/command_call.h"
#include "config/app_config.h"
#include "config/command_permissions.h"
#include "config/embedded_assets.h"

#include <functional>
#include <string>

namespace tavro::shell {

struct TransportStart {
  const config::AppConfig& config;
  const config::CommandPermissions& permissions;
  const config::EmbeddedAssetTable& assets;
  surface::AppServices& services;
  // Hands one call to its command; false for a command nobody knows.
  std::function<bool(surface::CommandCall& call, const surface::AppHandle& app)> dispatch;
  // Runs a call at once on the caller's thread when its command is answered inline; false when it
  // is not (it then goes through `dispatch`).
  std::function<bool(surface::CommandCall& call, const surface::AppHandle& app)> dispatch_inline;
  // The application's setup, run on the transport's handle before the page loads.
  std::function<void(const surface::AppHandle& app)> setup;
  // Records why the transport could not start ("cannot open the display ...").
  std::function<void(const std::string& error)> report_failure;
  // True when the application is to start again once this run has ended (an installed update):
  // the transport then returns to its caller instead of ending the process at once, so that
  // every service stops before the new version replaces this process.
  std::function<bool()> restart_pending;
};

}  // namespace tavro::shell
