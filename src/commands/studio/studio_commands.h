// The studio's commands: validate_studio_plan, run_studio_plan, render_studio_preview and
// cancel_studio_run.
#pragma once

#include "commands/surface/app_handle.h"
#include "commands/surface/command_table.h"
#include "core/jobs/job_environment.h"

#include <memory>

namespace tavro::studio {

// The runs and previews run in the job environment `environment` builds: the application's own
// (which the application hands over from the job commands), or a test's (its engine host, tools
// and back-off).
void register_studio_commands(surface::CommandTable& table,
                              surface::FromApp<std::shared_ptr<const jobs::JobEnvironment>> environment);

}  // namespace tavro::studio
