// Loopback clients for the server tests, kept free of Asio and Beast so that test files stay light:
// a WebSocket client, a raw TCP connection that says nothing, and loopback ports to hold or pick.
// Every wait has a time limit, so that a test never hangs on a server that does not answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavro::testing {

struct WsMessage {
  bool binary = false;
  std::string data;
};

class WsTestClient {
 public:
  WsTestClient();
  ~WsTestClient();
  WsTestClient(const WsTestClient&) = delete;
  WsTestClient& operator=(const WsTestClient&) = delete;

  // Connects and runs the handshake; answers the HTTP status of a refused upgrade (0 on success, -1
  // when no HTTP answer came).
  int connect(unsigned short port, std::optional<std::string> origin = std::nullopt, std::size_t receive_buffer = 0,
              const std::string& target = "/");

  // Sends one message. A write the server cut short (it closed the connection, for example over a
  // message that is too large) answers false and marks the connection closed; it never throws.
  bool send_text(const std::string& text);
  bool send_binary(const std::string& bytes);
  void ping(const std::string& payload);

  // The next message, or none when the time is up or the connection ended (see closed()). A read
  // that timed out stays pending and delivers to the next call.
  std::optional<WsMessage> read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next text message, skipping binary ones.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the connection to end (the server closed it); false when it still runs after `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void close();
  // Drops the TCP connection without a close frame.
  void drop();

  bool closed() const;
  const std::string& error() const;
  const std::vector<std::string>& pongs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A TCP connection to a loopback port that never sends anything unless told to.
class RawTcpClient {
 public:
  RawTcpClient();
  ~RawTcpClient();
  RawTcpClient(const RawTcpClient&) = delete;
  RawTcpClient& operator=(const RawTcpClient&) = delete;

  bool connect(unsigned short port);
  bool write(const std::string& bytes);
  // Waits until the peer closes the connection; false when it is still open after `timeout`.
  bool wait_closed_by_peer(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A listening socket on 127.0.0.1 that keeps its port taken while it lives. Port 0 takes a free one;
// a given port is retried for up to `patience` (connections of an earlier server may still linger).
class HeldPort {
 public:
  explicit HeldPort(unsigned short port = 0, std::chrono::milliseconds patience = std::chrono::seconds(2));
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  bool listening() const;
  unsigned short port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port that was free a moment ago.
unsigned short free_loopback_port();

}  // namespace tavro::testing
