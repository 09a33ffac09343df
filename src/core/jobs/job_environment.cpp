/*
 * Passes a job's environment on to the pipeline and sends the job's log lines.
 */
#include "core/jobs/job_environment.h"

#include "platform/process/job_group.h"

namespace tavro::jobs {

pipeline::PipelineServices JobEnvironment::pipeline_services() const {
  // These four dereferenced pointers must be set before the call, although they default to null;
  // the pointers assigned below are passed on as they are, null included.
  pipeline::PipelineServices services{log, *host, *tools, *pipelines, *output_reservations, preview};
  services.warm_runners = warm_runners;
  services.run_files = run_files;
  services.partial_outputs = partial_outputs;
  services.adapter_for = adapter_for;
  services.retry_second = retry_second;
  services.group = group;
  services.keep_existing_outputs = keep_existing_outputs;
  return services;
}

void JobEnvironment::send(const std::string& line) const {
  if (!log) return;
  try {
    log(line);
  } catch (...) {
  }
}

}  // namespace tavro::jobs
