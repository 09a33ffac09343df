// The window transport's entry in its own module: GTK and WebKitGTK start here, the rest of the
// application is the executable's.
#include "app/crash_log.h"
#include "app/command_registry.h"
#include "app/dispatcher.h"
#include "app/setup_hook.h"
#include "app/window_module.h"
#include "base/runtime/log_facility.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/shell_core.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace tavro;

extern "C" __attribute__((visibility("default"))) int tavro_run_window(app::WindowRun* run) {
  app::AppContext& ctx = run->ctx;
  int& argc = run->argc;
  char**& argv = run->argv;
  app::ApplicationServices& app_services = run->services;
  if (!gtk_init_check(&argc, &argv)) {
    app::write_build_failure("cannot open the display (is DISPLAY set?)");
    return 1;
  }
  EventBus events;
  shell::ShellCore* core_ptr = nullptr;
  shell::CommandTable table = app::build_command_table();
  // The window's services exist once the window exists; the core is created right after.
  struct Holder {
    std::unique_ptr<shell::ShellCore> core;
    std::unique_ptr<shell::GtkShell> window;
  } h;
  // Services are needed by the core, and the window needs the core: create the window with a
  // core that forwards to the window's services.
  struct Forwarding : shell::WindowOps, shell::Dialogs, shell::Opener {
    shell::GtkShell* window = nullptr;
    std::optional<std::string> close(const std::string& l) override { return window->windows().close(l); }
    std::optional<std::string> minimize(const std::string& l) override { return window->windows().minimize(l); }
    std::optional<std::string> maximize(const std::string& l) override { return window->windows().maximize(l); }
    std::optional<std::string> unmaximize(const std::string& l) override { return window->windows().unmaximize(l); }
    bool is_maximized(const std::string& l) override { return window->windows().is_maximized(l); }
    std::optional<std::string> start_dragging(const std::string& l) override { return window->windows().start_dragging(l); }
    bool exists(const std::string& l) override { return window && window->windows().exists(l); }
    std::optional<std::filesystem::path> pick(const shell::FileDialogOptions& o) override { return window->dialogs().pick(o); }
    void message(const std::string& t, const std::string& x) override { window->dialogs().message(t, x); }
    bool confirm(const std::string& t, const std::string& x) override { return window->dialogs().confirm(t, x); }
    std::optional<std::string> open(const std::string& u) override { return window->opener().open(u); }
  } forward;
  h.core = std::make_unique<shell::ShellCore>(ctx.config, ctx.permissions, events, forward, forward, forward,
                                               app_services.handle());
  core_ptr = h.core.get();
  app::wire_dispatcher(*core_ptr, table);
  h.window = std::make_unique<shell::GtkShell>(*core_ptr, *ctx.assets, shell::GtkShell::Hooks{[&app_services] {
                                                 log_target("app_lib")->info("Exit requested");
                                                 app_services.handle().exit_steps.run();
                                               }});
  forward.window = h.window.get();
  events.set_sink([w = h.window.get()](const std::string& name, const nlohmann::ordered_json& payload) { w->deliver_event(name, payload); });
  app::setup_app(core_ptr->app());
  // Only this thread takes SIGINT and SIGTERM, through the main loop's handler; every other
  // thread keeps them blocked.
  sigset_t termination;
  sigemptyset(&termination);
  sigaddset(&termination, SIGINT);
  sigaddset(&termination, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
  h.window->run();
  core_ptr->shutdown();
  std::cout.flush();
  std::_Exit(0);
}
