// Fresh application services for one test: its own runtime, page origins and exit steps. The
// optional services (preview, integration, statistics, link ingest) stay absent unless a test
// builds its own and sets them.
#pragma once

#include "base/runtime/async_runtime.h"
#include "commands/surface/app_services.h"
#include "net/loopback_listener.h"
#include "platform/process/job_group.h"

namespace tavro::testing {

struct FreshServices {
  AsyncRuntime runtime{2, 4};
  loopback::AppOrigins origins;
  shell::ExitSteps exit_steps;
  process::RunningJobs jobs;
  shell::AppServices services{runtime, origins, exit_steps, nullptr, nullptr, nullptr, nullptr, &jobs};
};

}  // namespace tavro::testing
