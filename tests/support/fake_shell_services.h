// Shell services for tests: a recording window, scripted dialogs and a recording opener, with an
// AppHandle over them.
#pragma once

#include "support/fresh_services.h"
#include "config/app_config.h"
#include "base/runtime/event_bus.h"
#include "commands/surface/app_handle.h"
#include "shell/http/test_services.h"

namespace tavro::testing {

struct FakeShell {
  config::AppConfig config = config::build_app_config();
  EventBus events;
  shell::RecordingWindows windows;
  shell::ScriptedDialogs dialogs;
  shell::RecordingOpener opener;
  shell::PathGrants grants;
  ::tavro::testing::FreshServices fresh;
  shell::AppHandle app{config, events, windows, dialogs, opener, grants, fresh.services};
};

}  // namespace tavro::testing
