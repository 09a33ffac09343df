#include "app/application_services.h"

#include "commands/integration/integration_commands.h"
#include "core/jobs/inference_lookups.h"
#include "config/app_config.h"
#include "core/python_runtime/host_folders.h"
#include "core/python_runtime/python_command.h"
#include "core/python_runtime/python_runtime_locator.h"

#include <sstream>
#include <tuple>

namespace tavro::app {

namespace {

system::StatsMonitorHooks stats_hooks(runtime::AsyncRuntime& runtime) {
  system::StatsMonitorHooks hooks;
  hooks.start_thread = [&runtime](std::function<void()> body) { runtime.start_thread("statistics", std::move(body)); };
  return hooks;
}

// Link ingest runs the runtime's Python, found as the jobs find it, on the inference folder's helper.
media::IngestRuntime system_ingest_runtime() {
  return media::IngestRuntime{
      [](const media::MediaHost*) {
        const python_runtime::PythonRuntime runtime = python_runtime::locate_python_runtime(python_runtime::current_host_folders());
        return python_runtime::python_runtime_command(runtime.executable, runtime.home);
      },
      [](const media::MediaHost*) {
        std::ostringstream lookup_lines;
        return std::filesystem::path(jobs::get_inference_dir(python_runtime::current_host_folders(), lookup_lines));
      },
  };
}

discord_rpc::DiscordPresenceOptions presence_options(runtime::AsyncRuntime& runtime) {
  discord_rpc::DiscordPresenceOptions options;
  options.application_id = config::discord_application_id();
  options.start_thread = [&runtime](std::string name, std::function<void()> body) {
    runtime.start_thread(std::move(name), std::move(body));
  };
  return options;
}

updater::UpdaterSettings updater_settings(const config::AppConfig& config) {
  updater::UpdaterSettings settings;
  settings.endpoint = config.updater.endpoints.empty() ? std::string() : config.updater.endpoints.front();
  settings.pubkey = config.updater.pubkey;
  settings.current_version = config.version;
  settings.ca_bundle = base::env_text(base::EnvVar::CaBundle);
  std::tie(settings.install_dir, settings.executable_name) = updater::running_executable();
  return settings;
}

}  // namespace

ApplicationServices::ApplicationServices(const base::EnvOverrides& env, const config::AppConfig& config)
    : preview_(runtime_.io(), preview::PreviewServiceOptions{env.preview_port.value_or(preview::kDefaultPreviewPort)}),
      integration_(runtime_.io(),
                   integration::system_integration_options(env.integration_port.value_or(integration::kDefaultIntegrationPort))),
      stats_(stats_hooks(runtime_)),
      link_ingest_(system_ingest_runtime()),
      presence_(presence_options(runtime_)),
      updater_(updater_settings(config)),
      accounts_(credentials::make_secret_service_vault(), accounts::SignInSettings::from_environment()),
      handle_{runtime_,       origins_,      exit_steps_, warm_runners_, pipelines_, output_reservations_, paths_in_use_,
              prune_throttle_, jobs_,         live_children_, link_ingest_, preview_,      integration_, stats_,
              dependencies_,  presence_,     studio_,     updater_,      accounts_,   cloud_,
              marketplace_,   run_files_,    partial_outputs_, probe_answers_, custom_model_manifest_} {
  // Installs and removals end (their children with them) on the exit path, before the runtime
  // joins its threads. A transport that returns without the exit path does so only when it fails
  // to start, before any command could begin one.
  exit_steps_.add([this] { dependencies_.cancel_all(); });
  // A sign-in waiting for its browser callback ends instead of holding a blocking thread (on the
  // exit path too, for the same reason).
  exit_steps_.add([this] { accounts_.close(); });
  // A local cloud job launcher ends with every process it started.
  exit_steps_.add([this] { cloud_.end_all(); });
}

ApplicationServices::~ApplicationServices() {
  try {
    stats_.stop();
  } catch (const std::exception&) {
  }
  integration_.stop();
  presence_.stop();
  runtime_.stop();
}

}  // namespace tavro::app
