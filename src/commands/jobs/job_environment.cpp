#include "commands/jobs/job_environment.h"

#include "commands/media/media_tools.h"
#include "commands/preview/pipeline_preview_adapter.h"
#include "core/cache_cleanup/temp_prune.h"
#include "core/pipeline/system_engine_host.h"
#include "platform/known_folders.h"
#include "commands/surface/app_handle.h"
#include "platform/process/job_group.h"

namespace tavro::jobs {

namespace {

// FFmpeg and ffprobe as the media tools' locator prepares them for this application.
class AppMediaTools final : public pipeline::MediaTools {
 public:
  explicit AppMediaTools(const shell::AppHandle& app) : app_(app) {}
  process::ChildCommand ffmpeg_command() const override { return media::ffmpeg_command(&app_); }
  process::ChildCommand ffprobe_command() const override { return media::ffprobe_command(&app_); }

 private:
  const shell::AppHandle& app_;
};

}  // namespace

pipeline::PipelineServices JobEnvironment::pipeline_services() const {
  pipeline::PipelineServices services{log, *host, *tools, preview};
  services.adapter_for = adapter_for;
  services.retry_second = retry_second;
  services.group = group;
  return services;
}

void JobEnvironment::send(const std::string& line) const {
  if (!log) return;
  try {
    log(line);
  } catch (...) {
  }
}

std::shared_ptr<const JobEnvironment> system_job_environment(const shell::AppHandle& app) {
  auto env = std::make_shared<JobEnvironment>();
  env->log = pipeline::ffmpeg_log_sink(app.events);
  env->host = std::make_shared<pipeline::SystemEngineHost>();
  env->tools = std::make_shared<AppMediaTools>(app);
  // Jobs with the live preview on write its frames to the application's preview service.
  if (app.services.preview) {
    env->preview_owner = std::make_shared<preview::PipelinePreviewAdapter>(*app.services.preview, app);
    env->preview = env->preview_owner.get();
  }
  // The job's token and children, known to the stop request and the exit.
  if (app.services.jobs) env->group = app.services.jobs->start();
  env->request_prune = [runtime = &app.services.runtime] {
    try {
      cache_cleanup::maybe_spawn_background_prune(*runtime, [] { return platform::app_data_dir(); },
                                                  cache_cleanup::kBackgroundPruneInterval);
    } catch (...) {
    }
  };
  return env;
}

}  // namespace tavro::jobs
