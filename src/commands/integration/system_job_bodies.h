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

#include "core/integration/job_bodies.h"
#include "commands/jobs/system_job_environment.h"

namespace tavro::integration {

inline constexpr const char* kOutputLinePrefix = "[DEBUG] Output file should be at: ";

class SystemJobBodies final : public IntegrationJobBodies {
 public:
  // The jobs run in `app`; `environment` builds a job's environment for it (the tests give their own).
  explicit SystemJobBodies(const surface::AppHandle& app, jobs::JobEnvironmentFactory environment = jobs::system_job_environment);

  JobResult run_upscaling(const types::UpscalingRequest& request, JobContext& job) override;
  JobResult run_interpolation(const types::CainTrtRequest& request, JobContext& job) override;
  JobResult run_restoration(const types::RestorationRequest& request, JobContext& job) override;

 private:
  surface::AppHandle app_;
  jobs::JobEnvironmentFactory environment_;
};

}  // namespace tavro::integration
