// The services the application context builds once at start-up and every command body reaches
// through the application handle. Every one is always present: tests build fresh ones.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace tavro::runtime {
class AsyncRuntime;
}
namespace tavro::net {
class AppOrigins;
}
namespace tavro::preview {
class PreviewService;
}
namespace tavro::integration {
class IntegrationService;
}
namespace tavro::system {
class StatsMonitor;
}
namespace tavro::dependencies {
class DependencyService;
}
namespace tavro::media {
struct IngestRuntime;
class ProbeAnswers;
}
namespace tavro::process {
class RunningJobs;
class LiveChildRegistry;
}
namespace tavro::pipeline {
class WarmRunnerPool;
class RunningPipelines;
class OutputReservations;
class PartialOutputRecords;
}
namespace tavro::cache_cleanup {
class PathsInUse;
class PruneThrottle;
class RunFileRecords;
}
namespace tavro::discord_rpc {
class DiscordPresence;
}
namespace tavro::studio {
struct StudioService;
}
namespace tavro::updater {
class Updater;
}
namespace tavro::accounts {
class AccountService;
}
namespace tavro::cloud_launcher {
class ModalLaunches;
}
namespace tavro::marketplace {
class MarketplaceDownloads;
}

namespace tavro::surface {

// What runs once when the application is asked to exit, before the event loop ends.
class ExitSteps {
 public:
  // Registers a step (children, warm runners, partial outputs, presence ...).
  void add(std::function<void()> step);
  // Runs every registered step once, in registration order; later calls do nothing. A step that
  // throws is reported in the log and the next one runs.
  void run();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> steps_;
  bool ran_ = false;
};

struct AppServices {
  runtime::AsyncRuntime& runtime;
  net::AppOrigins& origins;
  ExitSteps& exit_steps;
  // Engine configurations already prepared, the running pipelines' children and watched jobs,
  // the output paths they hold, the paths running jobs hold against prunes, and the
  // one-prune-at-a-time throttle.
  pipeline::WarmRunnerPool& warm_runners;
  pipeline::RunningPipelines& pipelines;
  pipeline::OutputReservations& output_reservations;
  cache_cleanup::PathsInUse& paths_in_use;
  cache_cleanup::PruneThrottle& prune_throttle;
  // The running jobs with their cancel tokens and children.
  process::RunningJobs& jobs;
  // Every child the process started and has not reaped, and this run's child ledger.
  process::LiveChildRegistry& live_children;
  // How a pasted web link is downloaded: the runtime's Python and its inference folder.
  media::IngestRuntime& link_ingest;
  // The live preview's channel and socket server.
  preview::PreviewService& preview;
  // The local clients' integration server.
  integration::IntegrationService& integration;
  // The processing statistics and their thread.
  system::StatsMonitor& stats;
  // The dependency manager's operation lock and running installs and removals.
  dependencies::DependencyService& dependencies;
  // The Discord presence and its thread.
  discord_rpc::DiscordPresence& presence;
  // The studio's running runs and warm preview sessions.
  studio::StudioService& studio;
  // The application's own updater and its restart request.
  updater::Updater& updater;
  // Sign-in settings and the credential store.
  accounts::AccountService& accounts;
  // The local cloud job launcher's runs.
  cloud_launcher::ModalLaunches& cloud;
  // The marketplace's downloads in flight.
  marketplace::MarketplaceDownloads& marketplace;
  // This run's records of the files it makes for itself and of the partial outputs it writes,
  // which the exit path and a later start settle.
  cache_cleanup::RunFileRecords& run_files;
  pipeline::PartialOutputRecords& partial_outputs;
  // ffprobe's answers about the files the page asked after (see core/media/probe_answers.h).
  media::ProbeAnswers& probe_answers;
  // Held across every read and change of a custom models manifest.
  std::mutex& custom_model_manifest;
};

}  // namespace tavro::surface
