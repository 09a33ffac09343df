#include "commands/jobs/system_job_environment.h"
#include "core/jobs/installed_plugins.h"

#include "core/media/app_media_tools.h"
#include "core/pipeline/run_pipeline_job.h"
#include "core/preview/pipeline_preview_adapter.h"
#include "core/cache_cleanup/temp_prune.h"
#include "core/pipeline/system_engine_host.h"
#include "platform/known_folders.h"
#include "commands/surface/app_handle.h"
#include "platform/process/job_group.h"

namespace tavro::jobs {

std::shared_ptr<const JobEnvironment> system_job_environment(const surface::AppHandle& app) {
  auto env = std::make_shared<JobEnvironment>();
  // The job's output and its partial file are the application's once made: the job command
  // records them with the file access model (create_job_output, FileAccess::settle).
  env->log = pipeline::ffmpeg_log_sink(app.events);
  // The job's token and children, known to the stop request and the exit: every child the job
  // starts (FFmpeg, ffprobe, the runtime's Python, VSPipe) joins it.
  env->group = app.services.jobs.start();
  env->host = std::make_shared<pipeline::SystemEngineHost>(load_installed_plugin, env->group);
  env->plugins = std::make_shared<FolderPluginCatalog>();
  env->tools = pipeline::grouped_media_tools(std::make_shared<media::AppMediaTools>(&app), env->group);
  // Jobs with the live preview on write its frames to the application's preview service.
  env->preview_owner = std::make_shared<preview::PipelinePreviewAdapter>(
      app.services.preview, preview::PreviewHost{app.events, app.services.origins, app.services.runtime});
  env->preview = env->preview_owner.get();
  env->pipelines = &app.services.pipelines;
  env->output_reservations = &app.services.output_reservations;
  env->paths_in_use = &app.services.paths_in_use;
  env->warm_runners = &app.services.warm_runners;
  env->run_files = &app.services.run_files;
  env->partial_outputs = &app.services.partial_outputs;
  env->request_prune = [services = &app.services] {
    try {
      cache_cleanup::maybe_spawn_background_prune(services->runtime, services->prune_throttle, services->paths_in_use,
                                                  [] { return platform::app_data_dir(); },
                                                  cache_cleanup::kBackgroundPruneInterval);
    } catch (...) {
    }
  };
  return env;
}

}  // namespace tavro::jobs
