/*
 * Serves the preview channel to WebSocket clients on the loopback interface. PreviewServer binds a
 * listener, passes each accepted socket to the handshake and starts a PreviewSession for each one
 * that succeeds. A session subscribes to the channel; a send there posts pump to the socket's
 * executor, and pump writes one message at a time, thinning stale frames first. A read loop runs
 * beside it to notice when the client goes. Sessions stay alive through the handlers of their
 * pending operations.
 */
#include "core/preview/preview_server.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>

namespace tavro::preview {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// One connection: waits for the next channel message or client frame, whichever comes first.
class PreviewSession : public std::enable_shared_from_this<PreviewSession> {
 public:
  PreviewSession(std::unique_ptr<net::WsStream> ws, net::ConnectionSlots::Slot slot,
                 std::shared_ptr<PreviewChannel> channel)
      : ws_(std::move(ws)), slot_(std::move(slot)), channel_(std::move(channel)) {}

  // Separate from the constructor because weak_from_this needs an owning shared_ptr. The wake
  // holds a weak pointer, since the session owns the receiver and the receiver owns the wake: a
  // strong one would form a cycle.
  void start() {
    std::weak_ptr<PreviewSession> weak = weak_from_this();
    receiver_ = channel_->subscribe([weak] {
      auto self = weak.lock();
      // The wake runs on the sender's thread. Several sends before the posted handler runs share
      // one post.
      if (!self || self->wake_posted_.exchange(true)) return;
      asio::post(self->ws_->get_executor(), [self] {
        // Cleared before pump takes messages, so a send that arrives during the take posts another
        // pump.
        self->wake_posted_ = false;
        self->pump();
      });
    });
    read();
  }

 private:
  void read() {
    ws_->async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      // Pings are answered by the stream itself; text, binary and pongs are ignored.
      if (ec) return self->finish();
      self->in_.consume(self->in_.size());
      self->read();
    });
  }

  void pump() {
    // Beast allows one outstanding write per stream. A wake during a write can return here because
    // the write's completion calls pump again.
    if (finished_ || writing_ || !receiver_) return;
    auto fresh = channel_->take(*receiver_);
    if (!fresh.empty()) {
      pending_.insert(pending_.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
      // Thinned after merging, so waiting frames count too: with frame 4 pending and 5 and 6 fresh
      // from the same stream, only 6 is left.
      keep_newest_frames(pending_);
    }
    if (pending_.empty()) return;
    PreviewMessagePtr next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    writing_ = true;
    ws_->binary(next->binary());
    // The buffer only refers to the wire text, so the handler holds the message until the write is
    // done.
    ws_->async_write(asio::buffer(next->wire), [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->finish();
      self->pump();
    });
  }

  // Reached from a failed read or a failed write, and possibly both, since closing the socket
  // makes the other operation fail as well. The flag lets only the first call act.
  void finish() {
    if (finished_) return;
    finished_ = true;
    receiver_.reset();
    pending_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

  std::unique_ptr<net::WsStream> ws_;
  net::ConnectionSlots::Slot slot_;
  std::shared_ptr<PreviewChannel> channel_;
  std::shared_ptr<PreviewChannel::Receiver> receiver_;
  std::vector<PreviewMessagePtr> pending_;
  beast::flat_buffer in_;
  bool writing_ = false;
  bool finished_ = false;
  std::atomic<bool> wake_posted_{false};
};

}  // namespace

PreviewServer::PreviewServer(asio::io_context& io, std::shared_ptr<PreviewChannel> channel, LogFn log,
                             PreviewServerOptions options)
    : io_(io), channel_(std::move(channel)), log_(std::move(log)), options_(options) {}

PreviewServer::~PreviewServer() { stop(); }

bool PreviewServer::start(unsigned short port) {
  net::ListenerOptions listening;
  listening.max_connections = options_.max_connections;
  listening.max_waiting = options_.max_waiting_connections;
  auto listener = std::make_shared<net::LoopbackListener>(io_, listening);
  try {
    listener->bind(port);
  } catch (const boost::system::system_error& e) {
    bind_error_ = e.code().message();
    log_("[tavro] Preview WS bind failed on " + std::to_string(port) + ": " + bind_error_);
    return false;
  }
  // Stored only after a successful bind, so after a failed first start port() and
  // live_connections() report 0.
  listener_ = listener;
  log_("[tavro] Preview WS server listening on ws://127.0.0.1:" + std::to_string(listener->port()));
  net::HandshakeOptions handshake{options_.handshake_timeout, options_.max_client_message_bytes, options_.origins,
                                       options_.token};
  // Copies for the handlers to capture, so they do not depend on the server object.
  auto channel = channel_;
  auto log = log_;
  listener->start(
      [channel, log, handshake](net::tcp::socket socket, net::ConnectionSlots::Slot slot) {
        // The handshake runs beside the accept loop: a client that never completes it holds up
        // nobody, and one that shows the token is admitted by it.
        net::websocket_handshake(
            std::move(socket), std::move(slot), handshake,
            [channel, log](std::unique_ptr<net::WsStream> ws, net::ConnectionSlots::Slot slot,
                           std::optional<std::string> error) {
              if (error) {
                log("[tavro] Preview WS handshake failed: " + *error);
                return;
              }
              std::make_shared<PreviewSession>(std::move(ws), std::move(slot), channel)->start();
            });
      },
      [log](const std::string& error) { log("[tavro] Preview WS accept error: " + error); });
  return true;
}

unsigned short PreviewServer::port() const { return listener_ ? listener_->port() : 0; }

void PreviewServer::stop() {
  if (listener_) listener_->close();
}

std::size_t PreviewServer::live_connections() const { return listener_ ? listener_->live_connections() : 0; }

}  // namespace tavro::preview
