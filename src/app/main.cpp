// Start-up: crash handler, application context on its own thread, the command line before any
// display is touched, the application's services, then the chosen transport (the window, a module
// loaded only then, or the loopback test transport) with the setup hook. Each transport's set-up
// lives with the transport.
#include "app/app_context.h"
#include "app/application_services.h"
#include "app/cli/run_cli.h"
#include "app/command_registry.h"
#include "app/crash_log.h"
#include "app/dispatcher.h"
#include "app/one_window.h"
#include "app/setup_hook.h"
#include "app/window_module.h"
#include "base/env_overrides.h"
#include "core/updater/restart.h"
#include "platform/file_lock.h"
#include "platform/instance_door.h"
#include "platform/known_folders.h"
#include "platform/secure_random.h"
#include "shell/http/http_transport.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

using namespace tavro;

namespace {

int run_window(const shell::TransportStart& start, int& argc, char**& argv) {
  // The window toolkit is loaded only here, so the command line and the test transport never
  // bring in GTK and WebKitGTK.
  std::string error;
  auto entry = app::load_window_module(error);
  if (!entry) {
    start.report_failure("cannot load the window module: " + error);
    return 1;
  }
  app::WindowRun run{start, argc, argv};
  return entry(&run);
}

}  // namespace

int main(int argc, char** argv) {
  // The termination signals are blocked in every thread from the start (early_signal_mask.cpp);
  // the chosen transport takes them itself.
  app::install_crash_handler();
  const base::EnvOverrides env = base::read_env_overrides();
  const bool http = env.http_shell();
  app::AppContext ctx = app::build_app_context_on_thread();

  std::vector<std::string> args(argv + 1, argv + argc);
  const cli::CliOutcome cli = cli::run_cli(ctx.config.cli_tree, args, "tavro " + ctx.config.version);
  if (auto* failure = std::get_if<cli::CliBootstrapFailure>(&cli)) {
    std::cerr << "tavro-cli bootstrap failure: " << failure->text << '\n' << std::flush;
    return 1;
  }
  if (auto* exit = std::get_if<cli::CliExit>(&cli)) return exit->code;
  // One window per profile: a second start leaves the running one alone (its local servers, its
  // token file, its run's files), brings its window forward and says so. The command line above
  // may run alongside.
  std::optional<platform::FileLock> profile_lock;
  // Outlives the services, whose runtime runs the thread that serves it.
  std::optional<platform::InstanceDoor> door;
  if (auto data = platform::app_data_dir()) {
    try {
      profile_lock = platform::FileLock::try_lock(*data / "instance.lock");
      if (!profile_lock) return app::refuse_second_start(*data, !http, argc, argv);
    } catch (const std::system_error& e) {
      std::cerr << "[Tavro] Warning: cannot hold the profile lock (non-fatal): " << e.what() << '\n';
    }
    if (profile_lock && !http) {
      try {
        door.emplace(*data);
      } catch (const std::system_error& e) {
        std::cerr << "[Tavro] Warning: later starts cannot bring this window forward (non-fatal): " << e.what() << '\n';
      }
    }
  }
  // The arguments as given, for a restart after an installed update (the window toolkit may
  // consume some of argv).
  std::vector<char*> original_argv(argv, argv + argc + 1);
  int code = 0;
  std::filesystem::path restart_executable;
  {
    // Every service is built here, once; the transports reach them through the application handle.
    app::ApplicationServices services(env, ctx.config);
    const surface::CommandTable table = app::build_command_table();
    const shell::TransportStart start{
        ctx.config,
        ctx.permissions,
        *ctx.assets,
        services.handle(),
        [&table](surface::CommandCall& call, const surface::AppHandle& app) { return app::dispatch_command(table, call, app); },
        [&table](surface::CommandCall& call, const surface::AppHandle& app) { return app::dispatch_inline_command(table, call, app); },
        [&door](const surface::AppHandle& app) {
          app::setup_app(app);
          if (door) app::serve_instance_door(*door, app);
        },
        [](const std::string& error) { app::write_build_failure(error); },
        [&services] { return services.updater().restart_requested(); },
    };
    if (!http) {
      code = run_window(start, argc, argv);
    } else {
      const std::string token = env.shell_token && env.shell_token->size() >= 16 ? *env.shell_token : platform::random_hex(24);
      code = http::run_http_transport(start, env.shell_port.value_or(0), token);
    }
    if (services.updater().restart_requested()) restart_executable = services.updater().executable();
  }
  if (!restart_executable.empty()) {
    // The exit path has run and every service has stopped: the installed version takes over.
    std::cout.flush();
    const std::string error = updater::exec_restart(restart_executable, original_argv.data());
    std::cerr << "[Updater] Failed to restart the application: " << error << std::endl;
  }
  return code;
}
