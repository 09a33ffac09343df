// Runs one job that a client submitted: reads the job request of its type out of the submitted
// parameters, runs the job body of that kind, and records the outcome ("completed" with the file
// the job wrote, or "failed" with the failure text), which goes to the submitting client as
// "job_completed" or "job_failed".
#pragma once

#include "core/integration/integration_state.h"
#include "core/integration/job_bodies.h"

#include <memory>

namespace tavro::integration {

// Waits for the body on the calling thread. `params` are the submit request's parameters without
// the token. Never throws.
void run_integration_job(IntegrationState& state, IntegrationJobBodies* bodies,
                         const std::shared_ptr<JobControl>& job, const Value& params);

}  // namespace tavro::integration
