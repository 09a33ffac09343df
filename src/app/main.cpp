// Start-up: crash handler, application context on its own thread, the command line before any
// display is touched, then the window (or the loopback test transport) with the setup hook.
#include "app/app_context.h"
#include "base/env_overrides.h"
#include "app/cli.h"
#include "app/command_registry.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/app_services.h"
#include "app/setup_hook.h"
#include "net/loopback_listener.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"
#include "platform/secure_random.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/http/http_test_shell.h"
#include "shell/shell_core.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <iostream>

namespace {

using namespace tavro;

void wire(shell::ShellCore& core, const shell::CommandTable& table) {
  core.set_invoke_handler([&core, &table](shell::CommandCall& call) { return app::dispatch_command(table, call, core.app()); });
}

int run_http_shell(app::AppContext& ctx, const base::EnvOverrides& env, app::ApplicationServices& app_services) {
  EventBus events;
  shell::HttpShellServices services;
  shell::ShellCore core(ctx.config, ctx.permissions, events, services.windows, services.dialogs, services.opener,
                        app_services.handle());
  shell::CommandTable table = app::build_command_table();
  wire(core, table);

  const unsigned short port = env.shell_port.value_or(0);
  const std::string token = env.shell_token && env.shell_token->size() >= 16 ? *env.shell_token : platform::random_hex(24);
  shell::HttpTestShell server(app_services.runtime().io(), core, *ctx.assets, services, port, token);
  events.set_sink([&server](const std::string& name, const nlohmann::ordered_json& payload) { server.broadcast_event(name, payload); });

  std::mutex m;
  std::condition_variable cv;
  bool exit_requested = false;
  auto request_exit = [&] {
    std::lock_guard lock(m);
    exit_requested = true;
    cv.notify_all();
  };
  services.windows.on_close(request_exit);

  app::setup_app(core.app());
  try {
    server.start();
  } catch (const std::exception& e) {
    app::write_build_failure(std::string("cannot listen on 127.0.0.1: ") + e.what());
    return 1;
  }
  // The local servers admit this transport's page as the application's own origin.
  app_services.handle().origins.allow("http://127.0.0.1:" + std::to_string(server.port()));
  std::cout << server.ready_line() << std::endl;

  // SIGINT and SIGTERM take the same exit path as closing the window.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  std::atomic<bool> signalled{false};
  std::atomic<pthread_t> waiter{};
  std::atomic<bool> waiting{false};
  app_services.runtime().start_thread("signal-wait", [&] {
    waiter = pthread_self();
    waiting = true;
    int sig = 0;
    sigwait(&set, &sig);
    signalled = true;
    request_exit();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return exit_requested; });
  }
  log_target("app_lib")->info("Exit requested");
  app_services.handle().exit_steps.run();
  // The signal waiter ends with the signal it waits for; send it when the window asked to exit. It
  // goes to the waiter's thread alone: a process-wide signal could reach a library thread that does
  // not block it, whose default action would end the process before the exit path is done.
  if (!signalled && waiting) ::pthread_kill(waiter.load(), SIGTERM);
  app_services.runtime().wait_for_threads(std::chrono::seconds(2));
  server.stop();
  core.shutdown();
  std::cout.flush();
  std::_Exit(0);
}

int run_window(app::AppContext& ctx, int& argc, char**& argv, app::ApplicationServices& app_services) {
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
  wire(*core_ptr, table);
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

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are blocked in every thread from the start (early_signal_mask.cpp); the
  // chosen transport takes them itself.
  app::install_crash_handler();
  const base::EnvOverrides env = base::read_env_overrides();
  const bool http = env.http_shell();
  app::AppContext ctx = app::build_app_context_on_thread();

  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = app::run_cli(ctx.config.cli_tree, args)) {
    std::cout.flush();
    return *code;
  }
  // Every service is built here, once; the transports reach them through the application handle.
  app::ApplicationServices services(env);
  return http ? run_http_shell(ctx, env, services) : run_window(ctx, argc, argv, services);
}
