// The one body of run_rife_trt, run_cain_trt, run_gmfss_trt and run_vfimamba: logs the request,
// converts a GIF input in the job's cache folder, checks that the source has at least two frames,
// builds one Interpolation job (output always .mp4) and runs it through the pipeline. Answers
// "Interpolation complete"; a failed run "Interpolation failed: " + the pipeline's text.
#pragma once

#include "core/jobs/job_environment.h"
#include "core/engine/pipeline_job.h"
#include "types/cain_trt_request.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::jobs {

inline constexpr const char* kInterpolationComplete = "Interpolation complete";

std::string run_interpolation_job(const JobEnvironment& env, const types::CainTrtRequest& request);

// The file the job writes: "<output folder>/<name>", the name from the
// input as the page gave it (a GIF input is converted first). Throws the name checks' PipelineError.
std::filesystem::path interpolation_output_file(const types::CainTrtRequest& request);

// The request's fields copied into a job (input, output and preview settings aside).
void fill_interpolation_job(engine::PipelineJob& job, const types::CainTrtRequest& request);

// "None", or "Some(" + the text quoted with debug escapes + ")".
std::string debug_optional(const std::optional<std::string>& text);

}  // namespace tavro::jobs
