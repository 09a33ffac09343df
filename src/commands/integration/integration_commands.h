// The integration service's commands and its start at application setup.
//
//   start_integration_server           (Async)  the port (9876); or "Failed to bind to 127.0.0.1:9876: ..."
//   stop_integration_server            (Async)  null
//   get_integration_server_status      (Async)  {"running","port","connected_clients","auth_required","auth_token_available"}
//   get_integration_server_auth_token  (Async)  the token; or "Integration server token unavailable. Start the server first."
#pragma once

#include "commands/integration/system_job_bodies.h"
#include "commands/surface/command_table.h"
#include "core/integration/integration_service.h"

namespace tavro::integration {

// The service's jobs run in the job environment `environment` builds.
void register_integration_commands(surface::CommandTable& table, JobEnvironmentFactory environment);

// The options of the application's service: the token file in the data folder and the GPU check,
// on `port`.
IntegrationOptions system_integration_options(std::uint16_t port);

// The service's host in this application: its events, origins and runtime, the application's own
// job bodies (run in the environment `environment` builds) and its media probe.
IntegrationHost integration_host(const surface::AppHandle& app, JobEnvironmentFactory environment);

// The setup hook's step: starts the service in a task of its own and returns at once; the outcome
// is only logged ("Integration server started on port 9876" or "Integration server failed to
// start (non-fatal): ...").
void start_integration_server_on_setup(const surface::AppHandle& app, JobEnvironmentFactory environment);

}  // namespace tavro::integration
