// The body of run_upscaling: prepares the input in the job's own cache folder (GIF conversion,
// subtitle extraction, trimming), checks the requested output size, builds one Upscaling job and
// runs it through the pipeline. Answers "Upscaling complete"; every failure is one text (JobError
// or the checks' PipelineError), a failed run "Pipeline failed: " + the pipeline's text.
#pragma once

#include "core/jobs/job_environment.h"
#include "core/engine/pipeline_job.h"
#include "types/upscaling_request.h"

#include <filesystem>
#include <string>

namespace tavro::jobs {

inline constexpr const char* kUpscalingComplete = "Upscaling complete";

std::string run_upscaling_job(const JobEnvironment& env, const types::UpscalingRequest& request);

// The file the job writes: "<output folder>/<name>". Throws the name checks' PipelineError.
std::filesystem::path upscaling_output_file(const types::UpscalingRequest& request);

// The request's fields copied into a job (input, output and preview settings aside).
void fill_upscaling_job(engine::PipelineJob& job, const types::UpscalingRequest& request);

}  // namespace tavro::jobs
