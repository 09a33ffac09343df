/*
 * Runs the application behind a loopback server until something asks it to exit. Commands reach
 * the core's two handlers and go on to the dispatch functions of the start structure, while events
 * flow from the bus through the server to the pages. The calling thread sleeps on a condition
 * variable that both a window close and a termination signal release. Shutdown then runs in a
 * fixed order, exit steps first and the core last.
 */
#include "shell/http/http_transport.h"

#include "base/runtime/async_runtime.h"
#include "base/runtime/event_bus.h"
#include "base/runtime/log_facility.h"
#include "base/runtime/whole_line.h"
#include "net/loopback_listener.h"
#include "shell/http/http_test_shell.h"
#include "shell/shell_core.h"
#include "shell/termination_watch.h"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace tavro::http {

int run_http_transport(const shell::TransportStart& start, unsigned short port, const std::string& token) {
  runtime::EventBus events;
  HttpShellServices services;
  shell::ShellCore core(start.config, start.permissions, events, services.windows, services.dialogs, services.opener,
                 start.services);
  core.set_invoke_handler([&core, &start](surface::CommandCall& call) { return start.dispatch(call, core.app()); });
  core.set_inline_handler([&core, &start](surface::CommandCall& call) { return start.dispatch_inline(call, core.app()); });

  runtime::AsyncRuntime& runtime = start.services.runtime;
  // The transport's sockets are served by one I/O thread of their own: a call and its answer
  // never wait for another thread to wake.
  boost::asio::io_context shell_io(1);
  // The thread starts before any socket exists, and without this guard run() would find no work
  // and return at once.
  auto shell_io_work = boost::asio::make_work_guard(shell_io);
  runtime.start_thread("shell-io", [&shell_io] { shell_io.run(); });
  HttpTestShell server(shell_io, core, start.assets, services, port, token);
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

  start.setup(core.app());
  try {
    server.start();
  } catch (const std::exception& e) {
    start.report_failure(std::string("cannot listen on 127.0.0.1: ") + e.what());
    shell_io_work.reset();
    shell_io.stop();
    runtime.wait_for_threads(std::chrono::seconds(2));
    return 1;
  }
  // The local servers admit this transport's page as the application's own origin.
  start.services.origins.allow("http://127.0.0.1:" + std::to_string(server.port()));
  // Written only after setup, listening and the origin entry, so a reader of this line can connect
  // immediately.
  runtime::write_whole_line(stdout, server.ready_line());

  // Every termination signal takes the same exit path as closing the window.
  shell::TerminationWatch signals(runtime, request_exit);
  {
    std::unique_lock lock(m);
    // The predicate covers an exit requested before this wait begins, as well as spurious wakeups.
    cv.wait(lock, [&] { return exit_requested; });
  }
  runtime::log_target("app_lib")->info("Exit requested");
  start.services.exit_steps.run();
  signals.stop();
  server.stop();
  shell_io_work.reset();
  shell_io.stop();
  runtime.wait_for_threads(std::chrono::seconds(2));
  core.shutdown();
  std::cout.flush();
  // A pending restart returns to the caller with normal unwinding. Otherwise _Exit skips
  // destructors and exit handlers and flushes no stream, hence the explicit flush above.
  if (start.restart_pending && start.restart_pending()) return 0;
  std::_Exit(0);
}

}  // namespace tavro::http
