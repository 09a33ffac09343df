/*
 * Builds the application's services around one asynchronous runtime, gathers them into a handle
 * for the commands, and takes them down in a fixed order. What runs on the runtime is stopped
 * before the runtime itself.
 */
#include "app/app_services.h"

namespace tavro::app {

namespace {

// The hook captures the runtime by reference, so the runtime must outlive the monitor's use of it.
commands::StatsMonitorHooks stats_hooks(AsyncRuntime& runtime) {
  commands::StatsMonitorHooks hooks;
  hooks.start_thread = [&runtime](std::function<void()> body) { runtime.start_thread("statistics", std::move(body)); };
  return hooks;
}

}  // namespace

ApplicationServices::ApplicationServices(const base::EnvOverrides& env)
    : preview_(runtime_.io(), preview::PreviewServiceOptions{env.preview_port.value_or(preview::kDefaultPreviewPort)}),
      integration_(runtime_.io(),
                   integration::system_integration_options(env.integration_port.value_or(integration::kDefaultIntegrationPort))),
      stats_(stats_hooks(runtime_)),
      link_ingest_(media::unwired_ingest_runtime()),
      handle_{runtime_,      origins_,   exit_steps_, warm_runners_, pipelines_,    paths_in_use_, prune_throttle_,
              &preview_,     &integration_, &stats_,  &link_ingest_, &jobs_,      &dependencies_} {
  // Installs and removals end (their children with them) before the runtime joins its threads.
  exit_steps_.add([this] { dependencies_.cancel_all(); });
}

ApplicationServices::~ApplicationServices() {
  // An exception leaving a destructor would terminate the process; dropping it lets the stops
  // below still run.
  try {
    stats_.stop();
  } catch (const std::exception&) {
  }
  integration_.stop();
  // Covers a shutdown that did not run the exit steps.
  dependencies_.cancel_all();
  runtime_.stop();
}

}  // namespace tavro::app
