/*
 * Builds the GTK window and the shell core around each other, runs the main loop, then takes both
 * down. Page commands go from the core to the start's dispatch functions, while events go from the
 * bus through the sink to the window. The order matters: the core is made first with forwarding
 * services, then the window, then the forwarding pointer is set, and only then do loading and
 * set-up begin.
 */
#include "shell/gtk/window_transport.h"

#include "base/runtime/event_bus.h"
#include "base/runtime/log_facility.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/shell_core.h"
#include "shell/termination_watch.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace tavro::gtk {

namespace {

// The core needs the window's services and the window needs the core: the core is made with
// services that forward to the window once it exists.
struct Forwarding : surface::WindowOps, surface::Dialogs, surface::Opener {
  // Null until the window is built; before that only exists() may be called, and it answers false.
  GtkShell* window = nullptr;
  std::optional<std::string> close(const std::string& l) override { return window->windows().close(l); }
  std::optional<std::string> minimize(const std::string& l) override { return window->windows().minimize(l); }
  std::optional<std::string> maximize(const std::string& l) override { return window->windows().maximize(l); }
  std::optional<std::string> unmaximize(const std::string& l) override { return window->windows().unmaximize(l); }
  bool is_maximized(const std::string& l) override { return window->windows().is_maximized(l); }
  std::optional<std::string> start_dragging(const std::string& l) override { return window->windows().start_dragging(l); }
  bool exists(const std::string& l) override { return window && window->windows().exists(l); }
  std::optional<std::string> present(const std::string& l) override { return window->windows().present(l); }
  std::optional<std::filesystem::path> pick(const surface::FileDialogOptions& o) override { return window->dialogs().pick(o); }
  void message(const std::string& t, const std::string& x) override { window->dialogs().message(t, x); }
  bool confirm(const std::string& t, const std::string& x) override { return window->dialogs().confirm(t, x); }
  std::optional<std::string> open(const std::string& u) override { return window->opener().open(u); }
};

}  // namespace

int run_window_transport(const shell::TransportStart& start, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) {
    start.report_failure("cannot open the display (is DISPLAY set?)");
    return 1;
  }
  runtime::EventBus events;
  Forwarding forward;
  // The one forwarding object fills all three service parameters, so it must outlive the core.
  auto core = std::make_unique<shell::ShellCore>(start.config, start.permissions, events, forward, forward, forward,
                                          start.services);
  shell::ShellCore* core_ptr = core.get();
  // Both handlers keep a reference to `start`, which must therefore stay alive as long as the core
  // may dispatch.
  core->set_invoke_handler([core_ptr, &start](surface::CommandCall& call) { return start.dispatch(call, core_ptr->app()); });
  core->set_inline_handler([core_ptr, &start](surface::CommandCall& call) { return start.dispatch_inline(call, core_ptr->app()); });
  surface::AppServices& services = start.services;
  auto window = std::make_unique<GtkShell>(*core, start.assets, GtkShell::Hooks{[&services] {
                                             runtime::log_target("app_lib")->info("Exit requested");
                                             services.exit_steps.run();
                                           }});
  forward.window = window.get();
  // The sink holds a plain pointer, so no event may be emitted after the window is destroyed.
  events.set_sink([w = window.get()](const std::string& name, const nlohmann::ordered_json& payload) { w->deliver_event(name, payload); });
  // The web processes start and load the page while the application's own set-up runs.
  window->start();
  // Set-up may already use window, dialogs and opener, since the forwarding pointer is set above.
  start.setup(core->app());
  // Every termination signal takes the same exit path as closing the window; the main loop runs it.
  shell::TerminationWatch signals(services.runtime, [w = window.get()] { w->quit(); });
  window->run();
  signals.stop();
  core->shutdown();
  // _Exit does not flush C++ streams, so buffered output would be lost without this.
  std::cout.flush();
  // A pending restart returns to the caller instead, destroying the locals in reverse order: the
  // window before the core it refers to.
  if (start.restart_pending && start.restart_pending()) return 0;
  // Ends the process without running destructors or atexit handlers.
  std::_Exit(0);
}

}  // namespace tavro::gtk
