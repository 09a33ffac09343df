// The methods of the integration service: get_capabilities (no token), submit_job, get_job_status,
// cancel_job and get_media_info.
#include "core/integration/integration_core.h"
#include "base/named_error.h"
#include "platform/secure_random.h"

namespace tavro::integration {

namespace {

// One text covers a missing, a non-string and a wrong token, so the reply does not tell which it
// was.
constexpr const char* kUnauthorized = "Unauthorized: missing or invalid authToken";

// A parameter counts only as a JSON string inside an object.
std::optional<std::string> text_param(const Value& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

using MethodError = base::NamedError<struct MethodErrorTag>;

Value capabilities(bool nvidia) {
  Value auth = Value::object();
  // Must agree with screen_integration_request, which lets this method through before the token
  // check.
  auth["exempt_methods"] = Value::array({"get_capabilities"});
  auth["param"] = "authToken";
  auth["required"] = true;
  Value v = Value::object();
  v["auth"] = auth;
  // These strings are what a client sees of the GPU probe: "tensorrt" when it found NVIDIA, "dml"
  // otherwise.
  v["backend"] = nvidia ? "tensorrt" : "dml";
  v["operations"] = Value::array({"upscaling", "interpolation", "restoration"});
  v["pipeline_support"] = true;
  v["version"] = "1.0.0";
  return v;
}

bool authorised(const IntegrationService::Core& core, const Value& params) {
  std::string given = text_param(params, "authToken").value_or("");
  auto token = core.read_token();
  // When the stored token cannot be read or is empty, nobody is authorised, whatever the request
  // carries; both cases are ruled out before the comparison.
  return token && !token->empty() && platform::constant_time_equals(given, *token);
}

// Checks only that `type` is a string. Its value and the other parameters are read when the job
// runs, so an unknown type still gets a job id here and fails later with a "job_failed" event.
Value submit_job(IntegrationService::Core& core, const Value& params, const std::string& client_id,
                 const IntegrationHost& app, std::function<void()>* after_reply) {
  auto type = text_param(params, "type");
  if (!type) throw MethodError("Missing 'type' parameter");
  const std::string job_id = platform::new_uuid_v4();
  std::shared_ptr<JobControl> job;
  try {
    job = core.state.add_job(job_id, client_id);
  } catch (const std::runtime_error& e) {
    throw MethodError(e.what());
  }
  // The job's parameters go on without the token, so that nothing later can show it.
  Value job_params = params;
  job_params.erase("authToken");
  // The host is copied because the closure may run after this call has returned, while `core` is
  // held by reference and must still exist then. The closure moves its captures out, so it can be
  // run only once.
  auto start = [&core, app, job = std::move(job), job_params = std::move(job_params)]() mutable {
    core.start_job(app, std::move(job), std::move(job_params));
  };
  // With `after_reply` the caller starts the job once the reply is out, so the client knows the
  // job id before the first event that carries it. Without it the job starts before the reply is
  // even built.
  if (after_reply) {
    *after_reply = std::move(start);
  } else {
    start();
  }
  Value v = Value::object();
  v["job_id"] = job_id;
  v["status"] = "processing";
  v["type"] = *type;
  return v;
}

Value job_status(IntegrationService::Core& core, const Value& params) {
  auto id = text_param(params, "job_id");
  if (!id) throw MethodError("Missing job_id parameter");
  auto job = core.state.job(*id);
  if (!job) throw MethodError("Job not found: " + *id);
  return write_job_state(*job);
}

Value cancel_job(IntegrationService::Core& core, const Value& params) {
  auto id = text_param(params, "job_id");
  if (!id) throw MethodError("Missing job_id parameter");
  Value v = Value::object();
  // An id that was never issued is answered like a cancel: there is nothing of it to stop. Only a
  // job of this service is ever ended here, never the application's other work.
  if (!core.state.job(*id)) {
    v["cancelled"] = true;
    return v;
  }
  // job() and control() lock separately, so the job may finish between the two calls; it then has
  // no control and is answered like any finished job.
  auto control = core.state.control(*id);
  if (!control) {
    // Finished already: nothing to stop, and its outcome stays as recorded.
    v["cancelled"] = false;
    return v;
  }
  try {
    // The stop runs on this thread. If it throws, the client gets the error and the job keeps its
    // "processing" status, because marking comes only afterwards.
    control->cancel();
  } catch (const std::exception& e) {
    throw MethodError(e.what());
  }
  // The result is ignored on purpose of order: a job that finished while its stop ran keeps its
  // recorded outcome, and the client is still answered true.
  core.state.mark_cancelled(*id);
  v["cancelled"] = true;
  return v;
}

Value media_info(const Value& params, const IntegrationHost& app) {
  auto path = text_param(params, "file_path");
  if (!path) throw MethodError("Missing file_path parameter");
  // The host may leave this callback empty; calling an empty std::function would throw
  // std::bad_function_call with a less useful text.
  if (!app.media_info) throw MethodError("Media probing is not available in this build");
  try {
    return app.media_info(*path);
  } catch (const std::exception& e) {
    throw MethodError(e.what());
  }
}

}  // namespace

// Sorts a message before any method runs: unreadable text and failed authorisation get a finished
// reply, while the other two kinds leave the answer to the caller.
ScreenedRequest screen_integration_request(IntegrationService::Core& core, const std::string& text) {
  ScreenedRequest screened;
  try {
    screened.request = parse_rpc_request(text);
  } catch (const std::exception& e) {
    // The request's id is unknown when its text cannot be parsed, so this reply cannot be matched
    // to a request by id.
    screened.reply = write_rpc_error("", std::string("Invalid JSON: ") + e.what());
    return screened;
  }
  // Tested before the token, so a client without one can still learn that a token is needed and
  // which parameter carries it.
  if (screened.request.method == "get_capabilities") {
    screened.kind = ScreenedRequest::Kind::Capabilities;
    return screened;
  }
  if (!authorised(core, screened.request.params)) {
    screened.reply = write_rpc_error(screened.request.id, kUnauthorized);
    return screened;
  }
  screened.kind = ScreenedRequest::Kind::Authorised;
  return screened;
}

std::string capabilities_reply(const RpcRequest& request, bool nvidia) {
  return write_rpc_result(request.id, capabilities(nvidia));
}

// Does not check the token itself: call it only for a request screened as Authorised. Whatever
// std::exception a method throws becomes an error reply under the request's id.
std::string run_authorised_request(IntegrationService::Core& core, const RpcRequest& request,
                                   const std::string& client_id, const IntegrationHost& app,
                                   std::function<void()>* after_reply) {
  try {
    const std::string& m = request.method;
    if (m == "submit_job") return write_rpc_result(request.id, submit_job(core, request.params, client_id, app, after_reply));
    if (m == "get_job_status") return write_rpc_result(request.id, job_status(core, request.params));
    if (m == "cancel_job") return write_rpc_result(request.id, cancel_job(core, request.params));
    if (m == "get_media_info") return write_rpc_result(request.id, media_info(request.params, app));
    return write_rpc_error(request.id, "Unknown method: " + m);
  } catch (const std::exception& e) {
    return write_rpc_error(request.id, e.what());
  }
}

std::string handle_integration_message(IntegrationService::Core& core, const std::string& text,
                                       const std::string& client_id, const IntegrationHost& app) {
  ScreenedRequest screened = screen_integration_request(core, text);
  switch (screened.kind) {
    case ScreenedRequest::Kind::Answered:
      return screened.reply;
    case ScreenedRequest::Kind::Capabilities:
      // Only this branch needs the probe's result, so the other methods do not wait for it.
      return capabilities_reply(screened.request, core.capabilities->wait(core.probe_thread_starter(app)));
    case ScreenedRequest::Kind::Authorised:
      break;
  }
  return run_authorised_request(core, screened.request, client_id, app);
}

}  // namespace tavro::integration
