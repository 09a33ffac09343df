// The processing commands the queue calls, the TensorRT engine build and the inference-resource
// lookups, registered in the command table. The job bodies and the engine build wait on child
// processes, so they run on the blocking pool (CommandMode::AsyncBlocking); the two lookups are
// synchronous.
#pragma once

#include "commands/jobs/system_job_environment.h"
#include "commands/surface/command_table.h"

namespace tavro::jobs {

// run_upscaling, run_rife_trt, run_cain_trt, run_gmfss_trt, run_vfimamba, run_effect,
// run_restoration (argument "request"), build_tensorrt_engine (argument "options"),
// get_inference_dir, get_python_executable_path.
void register_jobs_commands(surface::CommandTable& table);

// The same commands with the job bodies' environment built by `environment` for every call.
void register_jobs_commands(surface::CommandTable& table, JobEnvironmentFactory environment);

}  // namespace tavro::jobs
