// The services of a running application, built once in one place after the command line has been
// handled: the registry of live children (current while they live), the asynchronous runtime (which
// owns every thread), the page origins of the local servers, the exit steps, the warm-runner pool,
// the running pipelines and the output paths they hold, the paths in use, the prune throttle, the
// Discord presence, the live preview, the integration service, the statistics monitor, the
// link-ingest runtime, the running jobs, the studio's runs and preview sessions, the updater,
// sign-in with the credential store, the local cloud job launcher's runs, the custom models
// manifest's lock, and the marketplace's downloads in flight. Command bodies reach them through the
// application handle.
#pragma once

#include "base/env_overrides.h"
#include "config/app_config.h"
#include "base/runtime/async_runtime.h"
#include "core/accounts/account_service.h"
#include "core/cloud_launcher/modal_launches.h"
#include "core/marketplace/marketplace_store.h"
#include "core/dependencies/dependency_service.h"
#include "core/discord_rpc/discord_presence.h"
#include "core/integration/integration_service.h"
#include "core/media/link_ingest.h"
#include "core/media/probe_answers.h"
#include "core/preview/preview_service.h"
#include "commands/surface/app_services.h"
#include "core/studio/studio_service.h"
#include "core/system/stats_monitor.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/run_files.h"
#include "core/pipeline/partial_output_ledger.h"
#include "core/cache_cleanup/temp_prune_throttle.h"
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/warm_runner_pool.h"
#include "core/updater/updater.h"
#include "net/loopback_listener.h"
#include "platform/process/job_group.h"
#include "platform/process/live_children.h"

namespace tavro::app {

class ApplicationServices {
 public:
  // Ports come from the environment overrides read at start-up (9877 and 9876 by default).
  ApplicationServices(const base::EnvOverrides& env, const config::AppConfig& config);
  // Stops the runtime, joining every thread it started.
  ~ApplicationServices();
  ApplicationServices(const ApplicationServices&) = delete;
  ApplicationServices& operator=(const ApplicationServices&) = delete;

  surface::AppServices& handle() { return handle_; }
  updater::Updater& updater() { return updater_; }
  runtime::AsyncRuntime& runtime() { return runtime_; }

 private:
  // First: every child is started and reaped while the registry is current, and it outlives them.
  process::LiveChildRegistry live_children_;
  process::LiveChildRegistry::Current current_children_{live_children_};
  // Then: every listing of a file the run makes for itself ends before them, the exit path's too.
  cache_cleanup::RunFileRecords run_files_;
  pipeline::PartialOutputRecords partial_outputs_;
  media::ProbeAnswers probe_answers_;
  // Declared before the runtime: its threads (the background prune, the commands) use them until it
  // stops.
  std::mutex custom_model_manifest_;
  pipeline::WarmRunnerPool warm_runners_;
  pipeline::RunningPipelines pipelines_;
  pipeline::OutputReservations output_reservations_;
  cache_cleanup::PathsInUse paths_in_use_;
  cache_cleanup::PruneThrottle prune_throttle_;
  runtime::AsyncRuntime runtime_;
  net::AppOrigins origins_;
  surface::ExitSteps exit_steps_;
  preview::PreviewService preview_;
  integration::IntegrationService integration_;
  system::StatsMonitor stats_;
  media::IngestRuntime link_ingest_;
  process::RunningJobs jobs_;
  dependencies::DependencyService dependencies_;
  discord_rpc::DiscordPresence presence_;
  studio::StudioService studio_;
  updater::Updater updater_;
  accounts::AccountService accounts_;
  cloud_launcher::ModalLaunches cloud_;
  marketplace::MarketplaceDownloads marketplace_;
  surface::AppServices handle_;
};

}  // namespace tavro::app
