// Fresh application services for one test: its own runtime, page origins, exit steps, warm-runner
// pool, running pipelines, paths in use, prune throttle and running jobs. The
// optional services (preview, integration, statistics, link ingest) stay absent unless a test
// builds its own and sets them.
#pragma once

#include "base/runtime/async_runtime.h"
#include "commands/surface/app_services.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/temp_prune_throttle.h"
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/warm_runner_pool.h"
#include "net/loopback_listener.h"
#include "platform/process/job_group.h"

namespace tavro::testing {

struct FreshServices {
  // Before the runtime: its threads use them until it stops.
  pipeline::WarmRunnerPool warm_runners;
  pipeline::RunningPipelines pipelines;
  cache_cleanup::PathsInUse paths_in_use;
  cache_cleanup::PruneThrottle prune_throttle;
  process::RunningJobs jobs;
  AsyncRuntime runtime{2, 4};
  net::AppOrigins origins;
  shell::ExitSteps exit_steps;
  shell::AppServices services{runtime,      origins,      exit_steps, warm_runners, pipelines,
                              paths_in_use, prune_throttle, nullptr, nullptr, nullptr, nullptr, &jobs};
};

}  // namespace tavro::testing
