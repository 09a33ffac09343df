// The messages of the integration service. Every message is one compact JSON text in one text
// frame.
//
//   request   {"id":string,"method":string,"params":any}  or  [id, method] / [id, method, params]
//   reply     {"id":...,"result":...}  or  {"id":...,"error":"..."}
//   event     {"event":"job_progress"|"job_completed"|"job_failed","data":{...}}
//
// Objects built at run time (results, event data, job records) are written with their keys in
// ascending byte order; the reply, the event envelope and the server status keep their declared
// order.
#pragma once

#include "json/record_reader.h"

#include "base/json/json_types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavro::integration {

using Value = nlohmann::json;  // generic value: object keys in ascending byte order

struct RpcRequest {
  std::string id;
  std::string method;
  Value params;  // null when absent
};

// Throws json::ReadError with the reader's description ("missing field `method` at line 1 column 9").
RpcRequest parse_rpc_request(std::string_view text);

std::string write_rpc_result(const std::string& id, const Value& result);
std::string write_rpc_error(const std::string& id, const std::string& error);
std::string write_rpc_event(const std::string& event, const Value& data);

struct JobState {
  std::string id;
  std::string status;  // "processing", "completed", "failed", "cancelled"
  double progress = 0;
  std::uint64_t current_frame = 0;
  std::uint64_t total_frames = 0;
  std::optional<std::string> output_path;
  std::optional<std::string> error;
};

// All seven keys; an absent output_path or error is null.
Value write_job_state(const JobState& job);

struct IntegrationServerStatus {
  bool running = false;
  std::uint16_t port = 0;
  std::size_t connected_clients = 0;
  bool auth_required = true;
  bool auth_token_available = false;
};

nlohmann::ordered_json write_server_status(const IntegrationServerStatus& status);

}  // namespace tavro::integration

namespace tavro::json {
template <>
struct RecordTraits<integration::RpcRequest> {
  static const RecordSpec<integration::RpcRequest>& spec();
};
}  // namespace tavro::json
