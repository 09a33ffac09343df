// The integration service's jobs run through the application's own job bodies (the bodies of
// run_upscaling, the interpolation commands and run_restoration), with three additions of their own:
//
// - the job's live preview goes to the preview service like a desktop job's;
// - the job's "ffmpeg-log" lines still reach the interface, and the FFmpeg status lines among them
//   give the job's progress, and the pipeline's line naming its output file gives the file the job
//   wrote;
// - every child the job starts (VSPipe, FFmpeg, ffprobe) joins the job's own group, so that a cancel
//   ends exactly that job's children (with everything they started) and the job starts no new one
//   afterwards.
#pragma once

#include "commands/surface/app_handle.h"
#include "core/integration/job_bodies.h"
#include "core/jobs/job_environment.h"

#include <memory>

namespace tavro::integration {

// Builds a job's environment in the application: the application's own, which it hands over from
// the job commands, or a test's.
using JobEnvironmentFactory = surface::FromApp<std::shared_ptr<const jobs::JobEnvironment>>;

class SystemJobBodies final : public IntegrationJobBodies {
 public:
  // The jobs run in `app`, each in the environment `environment` builds for it.
  SystemJobBodies(const surface::AppHandle& app, JobEnvironmentFactory environment);

  JobResult run_upscaling(const types::UpscalingRequest& request, JobContext& job) override;
  JobResult run_interpolation(const types::CainTrtRequest& request, JobContext& job) override;
  JobResult run_restoration(const types::RestorationRequest& request, JobContext& job) override;

 private:
  surface::AppHandle app_;
  JobEnvironmentFactory environment_;
};

}  // namespace tavro::integration
