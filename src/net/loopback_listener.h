// The pieces both loopback WebSocket servers (live preview, integration service) share: a listener
// bound to 127.0.0.1 only, with a cap on live connections and a pause after a failed accept, and a
// server handshake with a time limit that refuses browser pages of other origins.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "net/pending_connections.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::net {

using tcp = boost::asio::ip::tcp;
using WsStream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// The origins of the application's own pages, shared by both servers: the built-in page origin
// and those a transport adds (the loopback test transport's "http://127.0.0.1:PORT"). A request
// without Origin (a program, not a browser) is accepted too; every other browser page is refused.
class AppOrigins {
 public:
  bool allowed(std::string_view origin) const;
  void allow(std::string origin);

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> extra_;
};

// Counts the live connections of one server; a slot is held for a connection's whole life. Until
// the connection has shown the server's token, its slot also waits among the few that may wait
// at once (PendingConnections).
class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t limit) : limit_(limit) {}
  class Slot {
   public:
    Slot() = default;
    explicit Slot(std::shared_ptr<ConnectionSlots> owner) : owner_(std::move(owner)) {}
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
        waiting_ = std::move(other.waiting_);
      }
      return *this;
    }
    ~Slot() { release(); }

    // The connection showed the token: it stops waiting and can no longer be pushed out.
    void admit() { waiting_.admit(); }
    bool waiting() const { return waiting_.waiting(); }
    // Who closes the connection if it is pushed out while it waits.
    void on_evict(PendingConnections::Closer closer) { waiting_.on_evict(std::move(closer)); }
    void wait_among(PendingConnections::Ticket ticket) { waiting_ = std::move(ticket); }

   private:
    void release() {
      if (owner_) owner_->live_--;
      owner_.reset();
    }
    std::shared_ptr<ConnectionSlots> owner_;
    PendingConnections::Ticket waiting_;
  };
  // A slot, or none when the limit is reached.
  static std::optional<Slot> take(const std::shared_ptr<ConnectionSlots>& slots);
  std::size_t live() const { return live_.load(); }

 private:
  std::size_t limit_;
  std::atomic<std::size_t> live_{0};
};

struct ListenerOptions {
  std::size_t max_connections = 32;
  // Connections that may wait at once without having shown the token; one more pushes out the
  // oldest of them.
  std::size_t max_waiting = 4;
  std::chrono::milliseconds accept_pause{100};
};

// Accepts connections on 127.0.0.1 and hands each one, with its slot, to `on_connection`.
class LoopbackListener : public std::enable_shared_from_this<LoopbackListener> {
 public:
  using OnConnection = std::function<void(tcp::socket, ConnectionSlots::Slot)>;
  using OnAcceptError = std::function<void(const std::string& error_text)>;

  LoopbackListener(boost::asio::io_context& io, ListenerOptions options = {});

  // Binds 127.0.0.1:port (0 picks a free port). Throws boost::system::system_error.
  void bind(unsigned short port);
  unsigned short port() const { return port_; }
  // Starts the accept loop. After an error the loop waits `accept_pause` before it accepts again;
  // a connection over the limit is closed at once.
  void start(OnConnection on_connection, OnAcceptError on_error);
  // Closes the listening socket; the accept loop ends. Live connections are not touched.
  void close();
  std::size_t live_connections() const { return slots_->live(); }
  std::size_t waiting_connections() const { return waiting_->waiting(); }

 private:
  void accept_next();

  boost::asio::io_context& io_;
  ListenerOptions options_;
  tcp::acceptor acceptor_;
  std::shared_ptr<ConnectionSlots> slots_;
  std::shared_ptr<PendingConnections> waiting_;
  unsigned short port_ = 0;
  std::atomic<bool> closed_{false};
  OnConnection on_connection_;
  OnAcceptError on_error_;
};

struct HandshakeOptions {
  std::chrono::milliseconds timeout{5000};
  // Largest message the server reads from the client.
  std::size_t max_message_bytes = 1u << 20;
  // The application's page origins besides the built-in one; none admits only that one.
  const AppOrigins* origins = nullptr;
  // When set, the upgrade request must carry it as its "token" query parameter, and a connection
  // that did is admitted (no longer waits).
  std::string token;
};

// Runs the WebSocket server handshake on an accepted socket: reads the upgrade request within the
// time limit, answers 403 to a refused Origin, 401 to a missing or wrong token and 400 to a request
// that is not an upgrade, then accepts. `done` is called once, on the socket's executor, with the
// open stream and the slot, or an error text. A slot pushed out while the handshake runs ends it.
// After success the stream has no time limit of its own (clients may stay quiet for long).
using HandshakeDone =
    std::function<void(std::unique_ptr<WsStream> stream, ConnectionSlots::Slot slot, std::optional<std::string> error)>;
void websocket_handshake(tcp::socket socket, ConnectionSlots::Slot slot, HandshakeOptions options, HandshakeDone done);

}  // namespace tavro::net
