// Fresh application services for one test: its own registry of live children (current while it
// lives), runtime, page origins, exit steps, warm-runner pool, running pipelines and the output
// paths they hold, paths in use, prune throttle, running jobs and link ingest (that of a machine
// without the runtime), and every other service as a test meets it by default: the live preview and
// the integration server on ports the system picks (neither started), the statistics monitor on the
// machine's sources (not started), an updater without an endpoint, sign-in with a credential store
// in memory, a Discord presence without an endpoint, and empty studio, dependency, cloud and
// marketplace registries.
//
// A test that needs a service of its own kind builds it in place, before the commands run:
//   fresh.preview.emplace(fresh.runtime.io(), preview::PreviewServiceOptions{port});
// The handle's reference keeps naming the service that sits there.
#pragma once

#include "accounts/memory_vault.h"
#include "base/runtime/async_runtime.h"
#include "core/dependencies/dependency_service.h"
#include "core/discord_rpc/discord_presence.h"
#include "core/integration/integration_service.h"
#include "core/media/link_ingest.h"
#include "core/media/probe_answers.h"
#include "core/preview/preview_service.h"
#include "commands/surface/app_services.h"
#include "core/system/stats_monitor.h"
#include "core/accounts/account_service.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/run_files.h"
#include "core/pipeline/partial_output_ledger.h"
#include "core/cache_cleanup/temp_prune_throttle.h"
#include "core/cloud_launcher/modal_launches.h"
#include "core/marketplace/marketplace_store.h"
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/output_reservations.h"
#include "core/pipeline/warm_runner_pool.h"
#include "core/studio/studio_service.h"
#include "core/updater/updater.h"
#include "net/loopback_listener.h"
#include "platform/process/job_group.h"
#include "platform/process/live_children.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro::testing {

struct FreshServices {
  // First: the children its services start are listed here while it lives.
  process::LiveChildRegistry live_children;
  process::LiveChildRegistry::Current current_children{live_children};
  // Before the runtime: its threads use them until it stops.
  pipeline::WarmRunnerPool warm_runners;
  pipeline::RunningPipelines pipelines;
  pipeline::OutputReservations output_reservations;
  cache_cleanup::PathsInUse paths_in_use;
  cache_cleanup::PruneThrottle prune_throttle;
  process::RunningJobs jobs;
  cache_cleanup::RunFileRecords run_files;
  pipeline::PartialOutputRecords partial_outputs;
  media::ProbeAnswers probe_answers;
  std::mutex custom_model_manifest;
  // What link ingest meets on a machine where the runtime is not installed.
  media::IngestRuntime link_ingest{
      [](const media::MediaHost*) -> process::ChildCommand {
        throw std::runtime_error("Could not locate bundled Python environment");
      },
      [](const media::MediaHost*) -> std::filesystem::path {
        throw std::runtime_error("Could not find inference directory");
      },
  };
  runtime::AsyncRuntime runtime{2, 4};
  net::AppOrigins origins;
  surface::ExitSteps exit_steps;
  // After the runtime: they use its context and threads, and end before it stops.
  std::optional<preview::PreviewService> preview{std::in_place, runtime.io(), preview::PreviewServiceOptions{0}};
  std::optional<integration::IntegrationService> integration{std::in_place, runtime.io(), integration::IntegrationOptions{.port = 0}};
  std::optional<system::StatsMonitor> stats{std::in_place};
  std::optional<dependencies::DependencyService> dependencies{std::in_place};
  std::optional<discord_rpc::DiscordPresence> presence{std::in_place, no_discord()};
  std::optional<studio::StudioService> studio{std::in_place};
  std::optional<updater::Updater> updater{std::in_place, updater::UpdaterSettings{}};
  std::optional<accounts::AccountService> accounts{std::in_place, std::make_unique<MemoryVault>(), accounts::SignInSettings{}};
  std::optional<cloud_launcher::ModalLaunches> cloud{std::in_place};
  std::optional<marketplace::MarketplaceDownloads> marketplace{std::in_place};
  surface::AppServices services{runtime,      origins,      exit_steps,    warm_runners,  pipelines,   output_reservations, paths_in_use,
                                prune_throttle, jobs,        live_children, link_ingest,   *preview,      *integration, *stats,
                                *dependencies,  *presence,   *studio,       *updater,      *accounts,   *cloud,
                                *marketplace,   run_files,    partial_outputs, probe_answers, custom_model_manifest};

 private:
  // A presence that finds no Discord to talk to.
  static discord_rpc::DiscordPresenceOptions no_discord() {
    discord_rpc::DiscordPresenceOptions options;
    options.endpoints = [] { return std::vector<std::string>{}; };
    return options;
  }
};

}  // namespace tavro::testing
