/*
 * Converts between the service's structs and its JSON texts. Requests are read through the field
 * table that spec() hands to the record reader; outgoing messages join separately dumped parts
 * into a fixed envelope.
 */
#include "core/integration/rpc_messages.h"

namespace tavro::integration {

namespace {

constexpr json::Field<RpcRequest> kRpcRequestFields[] = {
    json::required<&RpcRequest::id>("id"),
    json::required<&RpcRequest::method>("method"),
    json::optional<&RpcRequest::params>("params"),
};

// Indent -1 keeps the text on one line. The replace handler puts U+FFFD for invalid UTF-8, which
// would otherwise make dump() throw, for instance on a file path.
std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace

RpcRequest parse_rpc_request(std::string_view text) { return json::read_from_text<RpcRequest>(text); }

std::string write_rpc_result(const std::string& id, const Value& result) {
  return "{\"id\":" + dump(Value(id)) + ",\"result\":" + dump(result) + "}";
}

std::string write_rpc_error(const std::string& id, const std::string& error) {
  // Joined by hand because a Value sorts its keys and would put "error" before "id".
  return "{\"id\":" + dump(Value(id)) + ",\"error\":" + dump(Value(error)) + "}";
}

std::string write_rpc_event(const std::string& event, const Value& data) {
  return "{\"event\":" + dump(Value(event)) + ",\"data\":" + dump(data) + "}";
}

Value write_job_state(const JobState& job) {
  Value v = Value::object();
  v["current_frame"] = job.current_frame;
  v["error"] = job.error ? Value(*job.error) : Value(nullptr);
  v["id"] = job.id;
  v["output_path"] = job.output_path ? Value(*job.output_path) : Value(nullptr);
  v["progress"] = job.progress;
  v["status"] = job.status;
  v["total_frames"] = job.total_frames;
  return v;
}

nlohmann::ordered_json write_server_status(const IntegrationServerStatus& s) {
  // ordered_json writes keys in insertion order, so the order of these assignments is the order in
  // the text.
  nlohmann::ordered_json v;
  v["running"] = s.running;
  v["port"] = s.port;
  v["connected_clients"] = s.connected_clients;
  v["auth_required"] = s.auth_required;
  v["auth_token_available"] = s.auth_token_available;
  return v;
}

}  // namespace tavro::integration

namespace tavro::json {

const RecordSpec<integration::RpcRequest>& RecordTraits<integration::RpcRequest>::spec() {
  // Built once, on the first call, and shared by later ones.
  static const RecordSpec<integration::RpcRequest> spec{"RpcRequest", integration::kRpcRequestFields};
  return spec;
}

}  // namespace tavro::json
