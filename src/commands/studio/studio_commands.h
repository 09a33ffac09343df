// The studio's commands: validate_studio_plan, run_studio_plan, render_studio_preview and
// cancel_studio_run.
#pragma once

#include "commands/jobs/system_job_environment.h"
#include "commands/surface/command_table.h"

namespace tavro::studio {

void register_studio_commands(surface::CommandTable& table);
// With the job environment a test gives (its engine host, tools and back-off).
void register_studio_commands(surface::CommandTable& table, jobs::JobEnvironmentFactory environment);

}  // namespace tavro::studio
