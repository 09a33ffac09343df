// The application handle that command bodies receive: events, windows, dialogs, the opener and
// the configuration, and the services the application context built.
#pragma once

#include "commands/surface/app_services.h"
#include "config/app_config.h"
#include "base/runtime/event_bus.h"
#include "core/files/path_grants.h"
#include "commands/surface/shell_services.h"

namespace tavro::surface {

struct AppHandle {
  const config::AppConfig& config;
  runtime::EventBus& events;
  WindowOps& windows;
  Dialogs& dialogs;
  Opener& opener;
  // Files and folders the user picked, which the asset protocol and page file access may reach.
  files::PathGrants& granted_paths;
  // The services built once at start-up.
  AppServices& services;

  void emit(const std::string& name, const nlohmann::ordered_json& payload) const { events.emit(name, payload); }
};

}  // namespace tavro::surface
