// Fresh application services for one test: its own runtime, page origins, exit steps, warm-runner
// pool, running pipelines, paths in use, prune throttle, running jobs and link ingest (that of a
// machine without the runtime). The optional services (preview, integration, statistics ...) stay
// absent unless a test builds its own and sets them.
#pragma once

#include "base/runtime/async_runtime.h"
#include "commands/media/link_ingest.h"
#include "commands/surface/app_services.h"
#include "core/cache_cleanup/paths_in_use.h"
#include "core/cache_cleanup/temp_prune_throttle.h"
#include "core/pipeline/active_pipelines.h"
#include "core/pipeline/warm_runner_pool.h"
#include "net/loopback_listener.h"
#include "platform/process/job_group.h"

#include <stdexcept>

namespace tavro::testing {

struct FreshServices {
  // Before the runtime: its threads use them until it stops.
  pipeline::WarmRunnerPool warm_runners;
  pipeline::RunningPipelines pipelines;
  cache_cleanup::PathsInUse paths_in_use;
  cache_cleanup::PruneThrottle prune_throttle;
  process::RunningJobs jobs;
  // What link ingest meets on a machine where the runtime is not installed.
  media::IngestRuntime link_ingest{
      [](const surface::AppHandle*) -> process::ChildCommand {
        throw std::runtime_error("Could not locate bundled Python environment");
      },
      [](const surface::AppHandle*) -> std::filesystem::path {
        throw std::runtime_error("Could not find inference directory");
      },
  };
  runtime::AsyncRuntime runtime{2, 4};
  net::AppOrigins origins;
  surface::ExitSteps exit_steps;
  surface::AppServices services{runtime,      origins,        exit_steps, warm_runners, pipelines,
                              paths_in_use, prune_throttle, jobs,       link_ingest};
};

}  // namespace tavro::testing
