#include "commands/integration/system_job_bodies.h"

#include "core/integration/job_log_watch.h"
#include "core/jobs/interpolation_job.h"
#include "core/jobs/restoration_job.h"
#include "core/jobs/upscaling_job.h"
#include "core/preview/pipeline_preview_adapter.h"
#include "platform/process/job_group.h"

#include <unistd.h>

#include <stdexcept>

namespace tavro::integration {

namespace {

template <typename Request, typename Body>
JobResult run_with(const JobEnvironmentFactory& factory, const surface::AppHandle& app, const Request& request,
                   JobContext& job, Body body) {
  auto watch = std::make_shared<JobLogWatch>(job);
  jobs::JobEnvironment env = *factory(app);
  pipeline::LogFn forward = env.log;
  env.log = [forward, watch](const std::string& line) {
    if (forward) forward(line);
    watch->observe(line);
  };
  // The job's cancel token and children: every child the job starts joins the group (an environment
  // without one gets one here).
  auto group = env.group ? env.group : app.services.jobs.start();
  if (!env.group) {
    env.group = group;
    env.tools = pipeline::grouped_media_tools(env.tools, group);
  }
  // A job of another program never writes over a file, finished or being written.
  env.keep_existing_outputs = true;
  // The live preview of this job's runs, unless the environment brought its own.
  std::optional<preview::PipelinePreviewAdapter> live_preview;
  if (!env.preview) {
    live_preview.emplace(app.services.preview,
                         preview::PreviewHost{app.events, app.services.origins, app.services.runtime});
    env.preview = &*live_preview;
  }
  job.on_cancel([group] {
    auto failures = group->cancel().failures;
    if (failures.empty()) return;
    std::string text = "Failed to cancel job: ";
    for (std::size_t i = 0; i < failures.size(); ++i) text += (i ? "; " : "") + failures[i];
    throw std::runtime_error(text);
  });
  std::string completion = body(env, request);
  return JobResult{std::move(completion), watch->output()};
}

}  // namespace

SystemJobBodies::SystemJobBodies(const surface::AppHandle& app, JobEnvironmentFactory environment)
    : app_(app), environment_(std::move(environment)) {}

JobResult SystemJobBodies::run_upscaling(const types::UpscalingRequest& request, JobContext& job) {
  return run_with(environment_, app_, request, job, &jobs::run_upscaling_job);
}

JobResult SystemJobBodies::run_interpolation(const types::CainTrtRequest& request, JobContext& job) {
  return run_with(environment_, app_, request, job, &jobs::run_interpolation_job);
}

JobResult SystemJobBodies::run_restoration(const types::RestorationRequest& request, JobContext& job) {
  return run_with(environment_, app_, request, job, &jobs::run_restoration_job);
}

}  // namespace tavro::integration
