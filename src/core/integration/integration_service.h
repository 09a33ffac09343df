// The local integration service: other programs on this machine submit, watch and cancel
// processing jobs and probe media files through JSON requests over a WebSocket on 127.0.0.1
// (port 9876, or TAVRO_INTEGRATION_PORT). Every method but "get_capabilities" needs the token that
// the service makes at each start; the token is handed out by get_integration_server_auth_token and
// written to a file that only this user can read (see README.md beside this file).
//
// Logs go to the log facility with the prefix "[Integration] "; the token never reaches a log, an
// event or an error text. "integration-server-status" events tell the interface when the service
// starts and when clients come and go.
#pragma once

#include "core/integration/integration_state.h"
#include "core/integration/job_bodies.h"
#include "core/integration/rpc_messages.h"
#include "core/integration/integration_host.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavro::integration {

inline constexpr std::uint16_t kDefaultIntegrationPort = 9876;

// "integration-token" in the application's data folder.
std::optional<std::filesystem::path> default_token_file();

struct IntegrationOptions {
  std::uint16_t port = kDefaultIntegrationPort;  // 0 picks a free port (tests)
  // Where the current token is kept for local clients (owner-only file); none: nowhere.
  std::optional<std::filesystem::path> token_file;
  // Whether an NVIDIA GPU is present ("get_capabilities"); asked on a thread of its own, at most
  // once per `capability_refresh`, the answer kept in between.
  std::function<bool()> has_nvidia_gpu;
  std::chrono::milliseconds capability_refresh{5000};
  StateLimits limits;
  std::size_t max_connections = 32;
  // Connections that have not yet sent a request with the token: at most this many at once (one
  // more pushes out the oldest), each closed when `auth_timeout` passes before such a request.
  std::size_t max_waiting_connections = 4;
  std::chrono::milliseconds auth_timeout{10000};
  std::size_t max_message_bytes = 1u << 20;
  // Messages waiting for a client that does not read; one more ends its connection.
  std::size_t max_queued_messages = 256;
  std::chrono::milliseconds handshake_timeout{5000};
  // A connection that neither sends nor reads for this long is closed: with nothing received for
  // half of it the service pings, and a client that does not answer (or does not take a reply
  // that waits for it) loses its connection.
  std::chrono::milliseconds idle_timeout{60000};
};

class IntegrationService {
 public:
  IntegrationService(boost::asio::io_context& io, IntegrationOptions options);
  ~IntegrationService();
  IntegrationService(const IntegrationService&) = delete;
  IntegrationService& operator=(const IntegrationService&) = delete;

  // Starts the service if it is not running and answers its port. A new token is made for every
  // start. Throws IntegrationError "Failed to bind to 127.0.0.1:PORT: <system text>".
  std::uint16_t launch(const IntegrationHost& app);
  // Closes the listening socket, forgets the clients and the token. Connected clients stay
  // connected, but only "get_capabilities" is answered for them. Running jobs go on.
  void stop();
  // Stops the service for good (the application's exit): the token file is removed and a start
  // that comes later, from a task still queued, does nothing.
  void shut_down();
  IntegrationServerStatus status();
  std::optional<std::string> token();

  // The reply to one request text of a client.
  std::string handle_message(const std::string& text, const std::string& client_id, const IntegrationHost& app);

  std::optional<JobState> job(const std::string& job_id);
  // Waits until no job runs; false on time-out.
  bool wait_for_jobs(std::chrono::milliseconds timeout);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tavro::integration
