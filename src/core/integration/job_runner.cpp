/*
 * Takes one submitted job from its raw parameters to a recorded outcome. run_body picks the
 * request reader and the job body by type and reports each problem by throwing;
 * run_integration_job turns what is thrown into fail_job, and a normal return into finish_job.
 */
#include "core/integration/job_runner.h"

#include "json/read_error.h"

namespace tavro::integration {

namespace {

// Puts the job kind in front of the reader's message, as in "Invalid upscaling params: ...", since
// that text becomes the job's failure text.
template <typename Request>
Request read_request(const Value& params, const char* kind, Request (*reader)(const Value&)) {
  try {
    return reader(params);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Invalid ") + kind + " params: " + e.what());
  }
}

JobResult run_body(IntegrationJobBodies* bodies, JobControl& job, const Value& params) {
  if (!params.is_object() || !params.contains("type") || !params["type"].is_string())
    throw std::runtime_error("Missing 'type' parameter");
  const std::string type = params["type"];
  if (type != "upscaling" && type != "interpolation" && type != "restoration")
    throw std::runtime_error("Unknown job type: " + type);
  if (type == "upscaling") {
    auto r = read_request(params, "upscaling", &types::read_upscaling_request);
    // Checked after the request is read, so malformed parameters are reported as such even when
    // `bodies` is null.
    if (!bodies) throw std::runtime_error("Upscaling jobs are not available in this build");
    return bodies->run_upscaling(r, job);
  }
  if (type == "interpolation") {
    auto r = read_request(params, "interpolation", &types::read_cain_trt_request);
    if (!bodies) throw std::runtime_error("Interpolation jobs are not available in this build");
    return bodies->run_interpolation(r, job);
  }
  auto r = read_request(params, "restoration", &types::read_restoration_request);
  if (!bodies) throw std::runtime_error("Restoration jobs are not available in this build");
  return bodies->run_restoration(r, job);
}

}  // namespace

void run_integration_job(IntegrationState& state, IntegrationJobBodies* bodies,
                         const std::shared_ptr<JobControl>& job, const Value& params) {
  try {
    JobResult result = run_body(bodies, *job, params);
    // Inside the try as well: an exception while recording the success ends in fail_job.
    state.finish_job(job->job_id(), result);
  } catch (const std::exception& e) {
    state.fail_job(job->job_id(), e.what());
  } catch (...) {
    state.fail_job(job->job_id(), "Job failed");
  }
}

}  // namespace tavro::integration
