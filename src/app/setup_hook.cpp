#include "app/setup_hook.h"

#include "app/process_terminator.h"
#include "core/discord_rpc/discord_presence.h"
#include "core/files/file_access.h"
#include "core/files/partial_outputs.h"
#include "core/media/app_media_tools.h"
#include "core/media/preview_folder.h"
#include "commands/integration/integration_commands.h"
#include "commands/jobs/system_job_environment.h"
#include "core/integration/integration_service.h"
#include "commands/preview/preview_commands.h"
#include "core/system/stats_monitor.h"
#include "core/files/path_grants_record.h"
#include "core/cache_cleanup/run_files.h"
#include "core/cache_cleanup/temp_prune.h"
#include "core/dependencies/dependency_environment.h"
#include "core/dependencies/staging_folder.h"
#include "core/studio/studio_service.h"
#include "core/pipeline/partial_output_ledger.h"
#include "core/pipeline/warm_runner_pool.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"
#include "platform/known_folders.h"
#include "platform/process/live_children.h"

#include <iostream>

namespace tavro::app {

void setup_app(const surface::AppHandle& app) {
  try {
    runtime::install_log_facility(platform::logs_dir());
  } catch (const std::exception& e) {
    std::cerr << "[Tavro] Warning: failed to init log plugin: " << e.what() << "\n";
  }
  auto log = runtime::log_target("app_lib");
  log->info("Tavro starting up (release=true)");
  // What the user handed over in earlier sessions (dialogs, drops, link downloads) stays granted,
  // and the back end's own records are out of the page's reach.
  if (auto data = platform::app_data_dir()) {
    app.file_access.keep_in(files::grants_record_file(*data));
    app.file_access.protect_records_in(pipeline::partial_ledger_dir(*data / ".tavro"));
    app.file_access.protect_records_in(cache_cleanup::run_ledger_dir(*data / ".tavro" / "cache"));
  }
  // A record read back is not trusted: a clean-up acts only on a place the page's roots hold.
  const auto allowed = [&app](const std::filesystem::path& p) { return app.file_access.record_place_allowed(p); };
  if (auto data = platform::app_data_dir()) {
    // The partial outputs of a run that was killed stay when they can be read (a resume joins them)
    // and go when they cannot.
    const media::AppMediaTools tools(&app);
    const auto settled = pipeline::settle_partial_outputs_of_gone_runs(app.services.partial_outputs, *data / ".tavro", tools, allowed);
    for (const auto& p : settled.kept) log->info("Kept the partial output of an earlier run: {}", p.string());
    for (const auto& p : settled.removed) log->info("Removed an unreadable partial output of an earlier run: {}", p.string());
  }
  try {
    auto stats = cache_cleanup::prune_stale_temp_data(app.services.prune_throttle, app.services.paths_in_use,
                                                      platform::app_data_dir);
    if (stats.files || stats.dirs)
      log->info("Pruned stale temp data: files={}, dirs={}, reclaimed={} bytes", stats.files, stats.dirs, stats.reclaimed_bytes);
  } catch (const std::exception& e) {
    log->warn("Temp cleanup failed (non-fatal): {}", e.what());
  }
  if (auto data = platform::app_data_dir()) {
    const auto runs = cache_cleanup::run_ledger_dir(*data / ".tavro" / "cache");
    // Children of a run that was killed outlive it only when they started programs of their own.
    const std::size_t ended = process::end_children_of_gone_runs(runs);
    if (ended) log->info("Ended {} leftover process(es) of earlier runs", ended);
    app.services.live_children.keep_ledger(runs);
    const std::size_t removed = cache_cleanup::remove_orphaned_run_files(*data / ".tavro" / "cache", allowed);
    app.services.run_files.set_temp_file_ledger(*data / ".tavro" / "cache");
    if (removed) log->info("Removed {} leftover file(s) of earlier runs", removed);
  }
  {
    // Downloads and unpacked copies of an install that was killed.
    const std::size_t removed = dependencies::clear_abandoned_staging(dependencies::DependencyEnvironment::from_system().external_root());
    if (removed) log->info("Removed {} leftover dependency staging file(s)", removed);
  }
  log->info("Devtools disabled in production build");
  // Preview stills and clips are made for the page to show.
  app.file_access.grant(media::preview_frames_dir(), true);
  if (app.windows.exists("main"))
    log->warn("Could not apply acrylic effect (non-fatal): the window backdrop effect is not supported on this platform");
  preview::start_preview_server_on_setup(app);
  // The integration service starts in the background; its task logs its own outcome. Its jobs run
  // in the environment the job commands build.
  integration::start_integration_server_on_setup(app, jobs::system_job_environment);
  // The process ends without running destructors: the exit path removes the token file itself.
  app.services.exit_steps.add([&app] { app.services.integration.shut_down(); });
  runtime::log_target("app_lib")->info("Setup complete, registering event listeners");
  app.events.listen("stop-queue-processing", [&app](const nlohmann::ordered_json&) {
    // The listener runs where the page's event is delivered; the kills wait, so they go to a
    // thread of their own: a stop request is served even when every pool thread is busy.
    app.services.runtime.start_thread("stop-request", [&app] { on_stop_queue_processing(app); });
  });
  app.services.exit_steps.add([&app] {
    kill_child_processes_on_exit(app);
    // The children are gone: what the run made for itself goes with it.
    app.services.live_children.drop_ledger();
    app.services.run_files.remove_run_files();
  });
}

void on_stop_queue_processing(const surface::AppHandle& app) {
  auto log = runtime::log_target("app_lib");
  log->info("Received stop-queue-processing event");
  try {
    std::string summary = kill_app_owned_processes(app.services, kStopFinishGrace);
    log->info("{}", summary);
    app.emit("queue-processing-stopped", summary);
  } catch (const std::exception& e) {
    log->error("Error killing processes: {}", e.what());
    app.emit("queue-processing-stopped", std::string("Error: ") + e.what());
  }
}

void kill_child_processes_on_exit(const surface::AppHandle& app) {
  try {
    // As a stop does: each running job's encoder finishes its partial output (bounded), so that the
    // file plays and its item can resume.
    kill_app_owned_processes(app.services, kStopFinishGrace);
  } catch (const std::exception& e) {
    runtime::log_target("app_lib")->warn("Shutdown process kill failed (non-fatal): {}", e.what());
  }
  try {
    files::finalize_partial_output();
  } catch (const std::exception&) {
  }
  try {
    app.services.studio.sessions.clear();
  } catch (const std::exception&) {
  }
  try {
    app.services.warm_runners.clear();
  } catch (const std::exception&) {
  }
  // The statistics thread must not emit into a shell that is going away.
  app.services.stats.stop();
  app.services.stats.wait_for_live_threads(0, std::chrono::milliseconds(1500));
  // Last: the presence, bounded so that a Discord that does not answer cannot hold up the exit.
  app.services.presence.disconnect_for_exit();
}

}  // namespace tavro::app
