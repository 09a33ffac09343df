// The preview socket server: WebSocket on 127.0.0.1, every connection fed from the preview
// channel (announcements as text messages, frames as binary packets). Clients send nothing that
// matters; pings are answered, a close ends the connection. A client that reads slowly gets the
// newest frame of a stream when it is ready again and loses the ones in between; it never holds
// up the frame readers or other clients.
#pragma once

#include "net/loopback_listener.h"
#include "core/preview/preview_channel.h"

#include <functional>
#include <memory>
#include <string>

namespace tavro::preview {

struct PreviewServerOptions {
  std::size_t max_connections = 32;
  // Connections still in their handshake (not yet shown the token) that may wait at once.
  std::size_t max_waiting_connections = 4;
  // Clients have nothing to say; a larger message ends the connection.
  std::size_t max_client_message_bytes = 64 * 1024;
  std::chrono::milliseconds handshake_timeout{5000};
  // The application's page origins besides the built-in one.
  const net::AppOrigins* origins = nullptr;
  // The run's token, required as the "token" query parameter of every connection.
  std::string token;
};

class PreviewServer {
 public:
  using LogFn = std::function<void(const std::string& line)>;

  PreviewServer(boost::asio::io_context& io, std::shared_ptr<PreviewChannel> channel, LogFn log,
                PreviewServerOptions options = {});
  ~PreviewServer();

  // Binds 127.0.0.1:port and starts accepting; logs "[tavro] Preview WS server listening on
  // ws://127.0.0.1:PORT". On failure logs "[tavro] Preview WS bind failed on PORT: ERROR" and
  // answers false.
  bool start(unsigned short port);
  unsigned short port() const;
  // After a failed start: the system's reason ("Address already in use").
  const std::string& bind_error() const { return bind_error_; }
  void stop();
  std::size_t live_connections() const;

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<PreviewChannel> channel_;
  LogFn log_;
  PreviewServerOptions options_;
  std::string bind_error_;
  std::shared_ptr<net::LoopbackListener> listener_;
};

}  // namespace tavro::preview
