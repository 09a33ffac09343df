// The job environment of the running application, built from its handle for each job.
#pragma once

#include "commands/surface/app_handle.h"
#include "core/jobs/job_environment.h"

#include <memory>

namespace tavro::jobs {

using JobEnvironmentFactory = surface::FromApp<std::shared_ptr<const JobEnvironment>>;

// The running application's environment: events through the handle, the system engine host,
// FFmpeg and ffprobe from the media tools' locator, the shared engine adapters, the live-preview
// registry of the application's preview service (when it has one), the installed plug-ins of the
// plugins folder and the background prune of the application data folder every 600 seconds at most.
std::shared_ptr<const JobEnvironment> system_job_environment(const surface::AppHandle& app);

}  // namespace tavro::jobs
