// Start-up: crash handler, application context on its own thread, the command line before any
// display is touched, then the window (a module loaded only then) or the loopback test transport,
// with the setup hook.
#include "app/app_context.h"
#include "base/env_overrides.h"
#include "app/cli.h"
#include "app/command_registry.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/app_services.h"
#include "app/setup_hook.h"
#include "app/window_module.h"
#include "net/loopback_listener.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"
#include "platform/secure_random.h"
#include "shell/http/http_test_shell.h"
#include "shell/shell_core.h"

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

int run_http_shell(app::AppContext& ctx, const base::EnvOverrides& env, app::ApplicationServices& app_services) {
  EventBus events;
  shell::HttpShellServices services;
  shell::ShellCore core(ctx.config, ctx.permissions, events, services.windows, services.dialogs, services.opener,
                        app_services.handle());
  shell::CommandTable table = app::build_command_table();
  app::wire_dispatcher(core, table);

  const unsigned short port = env.shell_port.value_or(0);
  const std::string token = env.shell_token && env.shell_token->size() >= 16 ? *env.shell_token : platform::random_hex(24);
  // The transport's sockets are served by one I/O thread of their own: a call and its answer
  // never wait for another thread to wake.
  boost::asio::io_context shell_io(1);
  auto shell_io_work = boost::asio::make_work_guard(shell_io);
  app_services.runtime().start_thread("shell-io", [&shell_io] { shell_io.run(); });
  shell::HttpTestShell server(shell_io, core, *ctx.assets, services, port, token);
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
    shell_io_work.reset();
    shell_io.stop();
    app_services.runtime().wait_for_threads(std::chrono::seconds(2));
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
  server.stop();
  shell_io_work.reset();
  shell_io.stop();
  app_services.runtime().wait_for_threads(std::chrono::seconds(2));
  core.shutdown();
  std::cout.flush();
  std::_Exit(0);
}

int run_window(app::AppContext& ctx, int& argc, char**& argv, app::ApplicationServices& app_services) {
  // The window toolkit is loaded only here, so the command line and the test transport never
  // bring in GTK and WebKitGTK.
  std::string error;
  auto entry = app::load_window_module(error);
  if (!entry) {
    app::write_build_failure("cannot load the window module: " + error);
    return 1;
  }
  app::WindowRun run{ctx, argc, argv, app_services};
  return entry(&run);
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
