// A client of the Discord desktop client's local IPC for rich presence. Every wait is bounded:
// opening the endpoint and the handshake by one limit, each write by another, and abort() ends any
// wait at once from another thread. One thread uses a client at a time, abort() excepted.
#pragma once

#include "platform/discord_ipc/discord_ipc_endpoint.h"
#include "platform/discord_ipc/discord_ipc_frame.h"

#include "base/json/json_types.h"
#include "base/named_error.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tavro::discord_ipc {

// What failed, as one text.
using IpcError = base::NamedError<struct IpcErrorTag>;

// The cause when no endpoint accepts a connection.
inline constexpr const char* kNoEndpointText = "Couldn't connect to the Discord IPC socket";

struct ClientLimits {
  // Opening the endpoint and waiting for the handshake reply, together.
  std::chrono::milliseconds handshake{3000};
  // Each frame written.
  std::chrono::milliseconds write{1000};
};

class DiscordIpcClient {
 public:
  // Throws IpcError when the application id is not a decimal number.
  DiscordIpcClient(std::string application_id, ClientLimits limits, std::vector<std::string> endpoints);
  explicit DiscordIpcClient(std::string application_id, ClientLimits limits = {})
      : DiscordIpcClient(std::move(application_id), limits, endpoint_candidates()) {}
  ~DiscordIpcClient();
  DiscordIpcClient(const DiscordIpcClient&) = delete;
  DiscordIpcClient& operator=(const DiscordIpcClient&) = delete;

  // Opens the first endpoint that is a socket file of this user (not a link), accepts, is served by
  // a process of this user and completes the handshake (sends the application id, waits for the
  // READY dispatch). Throws IpcError.
  void connect();
  // Writes a SET_ACTIVITY request for this process. Throws IpcError when writing fails.
  void set_activity(const nlohmann::json& activity);
  // Writes the request that removes the presence. Throws IpcError when writing fails.
  void clear_activity();
  // Says goodbye and ends the connection; never throws.
  void close() noexcept;
  // From any thread: ends the wait the client is in, and every later one, with an error.
  void abort() noexcept;

  bool connected() const;

 private:
  using Clock = std::chrono::steady_clock;
  int open_endpoint(Clock::time_point deadline);
  void handshake(Clock::time_point deadline);
  void write_frame(Opcode op, const std::string& body);
  void write_all(const std::string& bytes, Clock::time_point deadline);
  Frame read_frame(Clock::time_point deadline);
  // Reads what already arrived without waiting: answers pings, notes a close.
  void drain();
  void send_command(const nlohmann::json& args);
  int fd() const;
  void reset_fd() noexcept;

  std::string application_id_;
  ClientLimits limits_;
  std::vector<std::string> endpoints_;
  mutable std::mutex fd_mutex_;  // guards the descriptor's value for abort(), never held across a wait
  int fd_ = -1;
  std::atomic<bool> aborted_{false};
  bool peer_closed_ = false;
  FrameReader reader_;
};

}  // namespace tavro::discord_ipc
