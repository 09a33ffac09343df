#include "commands/jobs/register_jobs_commands.h"

#include "commands/jobs/effect_job.h"
#include "commands/jobs/engine_build.h"
#include "commands/jobs/inference_lookups.h"
#include "commands/jobs/interpolation_job.h"
#include "commands/jobs/restoration_job.h"
#include "commands/jobs/upscaling_job.h"
#include "platform/known_folders.h"
#include "platform/process/job_group.h"
#include "commands/surface/app_handle.h"

#include <iostream>

namespace tavro::jobs {

namespace {

using shell::AppHandle;
using shell::CommandArgs;
using shell::CommandMode;
using shell::Json;

template <typename Request>
using Body = std::string (*)(const JobEnvironment&, const Request&);

template <typename Request>
void add_job(shell::CommandTable& table, const char* name, Request (*reader)(const types::Json&), Body<Request> body,
             JobEnvironmentFactory environment) {
  table.add(name, CommandMode::AsyncBlocking,
            shell::value_command([reader, body, environment](const CommandArgs& args, const AppHandle& app) {
              Request request = args.record<Request>("request", reader);
              std::shared_ptr<const JobEnvironment> env = environment(app);
              return Json(body(*env, request));
            }));
}

EngineBuildEnvironment engine_build_environment(const AppHandle& app) {
  EngineBuildEnvironment env;
  env.app_data_dir = [] { return platform::app_data_dir(); };
  env.folders = python::current_host_folders();
  env.emit = [&app](const std::string& event, const std::string& line) { app.emit(event, line); };
  env.pipelines = &app.services.pipelines;
  // A build is a job of its own: the stop request and the exit cancel it through its token.
  if (app.services.jobs) env.group = app.services.jobs->start();
  return env;
}

}  // namespace

void register_jobs_commands(shell::CommandTable& table) { register_jobs_commands(table, system_job_environment); }

void register_jobs_commands(shell::CommandTable& table, JobEnvironmentFactory environment) {
  add_job<types::UpscalingRequest>(table, "run_upscaling", types::read_upscaling_request, run_upscaling_job, environment);
  for (const char* name : {"run_rife_trt", "run_cain_trt", "run_gmfss_trt", "run_vfimamba"})
    add_job<types::CainTrtRequest>(table, name, types::read_cain_trt_request, run_interpolation_job, environment);
  add_job<types::EffectRequest>(table, "run_effect", types::read_effect_request, run_effect_job, environment);
  add_job<types::RestorationRequest>(table, "run_restoration", types::read_restoration_request, run_restoration_job,
                                     environment);

  table.add("build_tensorrt_engine", CommandMode::AsyncBlocking,
            shell::value_command([](const CommandArgs& args, const AppHandle& app) {
              auto options = args.record<types::BuildEngineOptions>("options", types::read_build_engine_options);
              return Json(run_trtexec(engine_build_environment(app), options));
            }));
  table.add("get_inference_dir", CommandMode::Sync, shell::value_command([](const CommandArgs&, const AppHandle&) {
              return Json(get_inference_dir(python::current_host_folders(), std::cout));
            }));
  table.add("get_python_executable_path", CommandMode::Sync,
            shell::value_command([](const CommandArgs&, const AppHandle&) {
              return Json(python_executable_path(python::current_host_folders()));
            }));
}

}  // namespace tavro::jobs
