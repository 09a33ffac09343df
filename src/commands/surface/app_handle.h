// The application handle that command bodies receive: events, windows, dialogs, the opener and
// the configuration, and the services the application context built.
#pragma once

#include "commands/surface/app_services.h"
#include "config/app_config.h"
#include "base/runtime/event_bus.h"
#include "commands/surface/shell_services.h"
#include "core/media/media_host.h"

#include <functional>

namespace tavro::surface {

// The events and the granted paths (the files and folders the user picked, which the asset
// protocol and page file access may reach) come from the media host it is.
struct AppHandle : media::MediaHost {
  const config::AppConfig& config;
  WindowOps& windows;
  Dialogs& dialogs;
  Opener& opener;
  // The services built once at start-up.
  AppServices& services;
};

// What a command builds from the application handle for each call (a job's environment, say). A
// family that needs what another family builds gets it from the application at registration, so
// that no family includes another.
template <typename T>
using FromApp = std::function<T(const AppHandle&)>;

}  // namespace tavro::surface
