// The body of run_restoration: one restoration model over one input. Converts a GIF input in the
// job's cache folder, runs the PyTorch preflight, builds one Restoration job and runs it through
// the pipeline. Answers "Restoration complete"; a failed run "Restoration failed: " + the
// pipeline's text.
#pragma once

#include "core/jobs/job_environment.h"
#include "types/restoration_request.h"

#include <filesystem>
#include <string>

namespace tavro::jobs {

inline constexpr const char* kRestorationComplete = "Restoration complete";

// The request's strength (25 when it had none) reaches the job as a percentage, which is how the
// restoration adapter hands it to the model script.
std::string run_restoration_job(const JobEnvironment& env, const types::RestorationRequest& request);

// The file the job writes: "<output folder>/<name>". Throws the name checks' PipelineError.
std::filesystem::path restoration_output_file(const types::RestorationRequest& request);

}  // namespace tavro::jobs
