/*
 * Connects the integration service to the application. The start command and the setup step both
 * build their host with integration_host and pass it to launch(), so either route gives the
 * service the same events, origins, job bodies and media probe. All the commands act on the one
 * service in app.services.integration.
 */
#include "commands/integration/integration_commands.h"

#include "commands/integration/system_job_bodies.h"
#include "commands/integration/media_facts.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"
#include "platform/gpu/gpu_probes.h"

namespace tavro::integration {

using surface::CommandMode;
using surface::Json;

IntegrationOptions system_integration_options(std::uint16_t port) {
  IntegrationOptions options;
  options.port = port;
  options.token_file = default_token_file();
  // Stored as a callback, so the GPU probe runs when the service asks and not while the options
  // are built.
  options.has_nvidia_gpu = [] { return gpu::check_nvidia_gpu(); };
  return options;
}

// The media lambda holds its own copy of the handle, because it may be called after the caller's
// reference is gone.
IntegrationHost integration_host(const surface::AppHandle& app, JobEnvironmentFactory environment) {
  return IntegrationHost{app.events, app.services.origins, app.services.runtime,
                         std::make_shared<SystemJobBodies>(app, std::move(environment)),
                         [app](const std::string& path) { return integration_media_info(app, path); }};
}

void register_integration_commands(surface::CommandTable& table, JobEnvironmentFactory environment) {
  // The factory is captured by value since the command outlives this function's parameter.
  table.add("start_integration_server", CommandMode::Async,
            surface::value_command([environment](const surface::CommandArgs&, const surface::AppHandle& app) {
              return Json(app.services.integration.launch(integration_host(app, environment)));
            }));
  table.add("stop_integration_server", CommandMode::Async,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              app.services.integration.stop();
              return Json(nullptr);
            }));
  table.add("get_integration_server_status", CommandMode::Async,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              return Json(write_server_status(app.services.integration.status()));
            }));
  table.add("get_integration_server_auth_token", CommandMode::Async,
            surface::value_command([](const surface::CommandArgs&, const surface::AppHandle& app) {
              // Held in a local so that the value tested is also the value returned, even if the
              // service stops in between.
              auto token = app.services.integration.token();
              if (!token) throw surface::CommandError("Integration server token unavailable. Start the server first.");
              return Json(*token);
            }));
}

void start_integration_server_on_setup(const surface::AppHandle& app, JobEnvironmentFactory environment) {
  // The spawned task can run after this function has returned, so it captures copies and not
  // references.
  surface::AppHandle handle = app;
  app.services.runtime.spawn([handle, environment] {
    auto log = runtime::log_target("app_lib");
    // A failed start, such as a port already in use, ends here as a warning and the application
    // carries on.
    try {
      std::uint16_t port = handle.services.integration.launch(integration_host(handle, environment));
      log->info("Integration server started on port {}", port);
    } catch (const std::exception& e) {
      log->warn("Integration server failed to start (non-fatal): {}", e.what());
    }
  });
}

}  // namespace tavro::integration
