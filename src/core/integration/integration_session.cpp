// One client connection of the integration service. Requests are answered strictly in order: the
// next frame is read only once the reply to the current one has been written. A connection that
// has not sent a request with the token within the time limit is closed, and it may be pushed out
// by newer ones while it waits. Unreadable requests, requests without the token and capability
// questions are answered on the connection's own strand; only authorised methods go to the
// blocking pool. Replies and pushed
// events wait in the connection's own outbox, so a client that stops reading holds up nobody else;
// once too many messages wait for it, its connection is closed.
#include "core/integration/integration_core.h"
#include "platform/secure_random.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/log_facility.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>

namespace tavro::integration {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

auto session_log() { return runtime::log_target("app_lib::integration"); }

class IntegrationSession final : public ClientSink, public std::enable_shared_from_this<IntegrationSession> {
 public:
  IntegrationSession(std::shared_ptr<IntegrationService::Core> core, std::unique_ptr<net::WsStream> ws,
                     net::ConnectionSlots::Slot slot, IntegrationHost app, std::string peer)
      : core_(std::move(core)), ws_(std::move(ws)), slot_(std::move(slot)), app_(std::move(app)),
        peer_(std::move(peer)), client_id_(platform::new_uuid_v4()), auth_timer_(ws_->get_executor()) {}

  void start() {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = core_->options.handshake_timeout;
    t.idle_timeout = core_->options.idle_timeout;
    t.keep_alive_pings = true;
    ws_->set_option(t);
    last_progress_ = std::chrono::steady_clock::now();
    watch_writes();
    std::size_t clients = core_->state.add_client(client_id_, shared_from_this());
    core_->emit_status(app_, with_clients(clients));
    session_log()->info("[Integration] Client {} connected (id: {})", peer_, client_id_);
    std::weak_ptr<IntegrationSession> weak = weak_from_this();
    auto close_later = [weak, executor = ws_->get_executor()](const char* why) {
      asio::post(executor, [weak, why] {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        session_log()->warn("[Integration] Closing client {}: {}", self->client_id_, why);
        self->finish();
      });
    };
    slot_.on_evict([close_later] { close_later("too many clients without a token"); });
    auth_timer_.expires_after(core_->options.auth_timeout);
    auth_timer_.async_wait([close_later](beast::error_code ec) {
      if (!ec) close_later("no request with the token in time");
    });
    read();
  }

  void send(std::shared_ptr<const std::string> text) override { enqueue(std::move(text), false); }

 private:
  struct Outgoing {
    std::shared_ptr<const std::string> text;
    bool resume_reading;  // the reply to the request being handled
  };

  IntegrationServerStatus with_clients(std::size_t clients) {
    IntegrationServerStatus s = core_->current_status();
    s.connected_clients = clients;
    return s;
  }

  void enqueue(std::shared_ptr<const std::string> text, bool resume_reading) {
    {
      std::lock_guard lock(out_mutex_);
      if (closing_) return;
      if (outbox_.size() >= core_->options.max_queued_messages) {
        closing_ = true;
        overflowed_ = true;
      } else {
        outbox_.push_back({std::move(text), resume_reading});
      }
    }
    asio::post(ws_->get_executor(), [self = shared_from_this()] {
      if (self->overflowed_) {
        self->overflowed_ = false;
        session_log()->error("[Integration] Send error to {}: the client does not read its messages", self->client_id_);
        return self->finish();
      }
      self->write_next();
    });
  }

  // A reply or event that the client does not take within the idle time ends the connection (the
  // stream's own idle timer only runs while a read waits).
  void watch_writes() {
    watchdog_.expires_after(core_->options.idle_timeout / 2);
    watchdog_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->finished_) return;
      if (self->writing_ && std::chrono::steady_clock::now() - self->last_progress_ > self->core_->options.idle_timeout) {
        session_log()->info("[Integration] Client {} takes no messages; closing its idle connection", self->client_id_);
        return self->finish();
      }
      self->watch_writes();
    });
  }

  void write_next() {
    if (writing_ || finished_) return;
    Outgoing next;
    {
      std::lock_guard lock(out_mutex_);
      if (outbox_.empty()) return;
      next = std::move(outbox_.front());
      outbox_.pop_front();
    }
    writing_ = true;
    ws_->text(true);
    last_progress_ = std::chrono::steady_clock::now();
    ws_->async_write(asio::buffer(*next.text), [self = shared_from_this(), next](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      self->last_progress_ = std::chrono::steady_clock::now();
      if (ec) {
        session_log()->error("[Integration] Send error to {}: {}", self->client_id_, ec.message());
        return self->finish();
      }
      if (next.resume_reading) self->read();
      self->write_next();
    });
  }

  void read() {
    if (finished_) return;
    ws_->async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->on_read_error(ec);
      if (!self->ws_->got_text()) {
        // Binary frames get no answer; pings are answered by the stream itself.
        self->in_.consume(self->in_.size());
        return self->read();
      }
      std::string text = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      self->handle(text);
    });
  }

  // On the strand.
  void handle(const std::string& text) {
    ScreenedRequest screened = screen_integration_request(*core_, text);
    switch (screened.kind) {
      case ScreenedRequest::Kind::Answered:
        return reply(std::move(screened.reply));
      case ScreenedRequest::Kind::Capabilities:
        // The probe's answer is kept; a run, when one is due, has a thread of its own.
        return core_->capabilities->get(core_->probe_thread_starter(app_),
                                        [self = shared_from_this(), request = std::move(screened.request)](bool nvidia) {
                                          self->reply(capabilities_reply(request, nvidia));
                                        });
      case ScreenedRequest::Kind::Authorised:
        break;
    }
    if (slot_.waiting()) {
      slot_.admit();
      auth_timer_.cancel();
    }
    // Methods may run programs (the media probe, job starts): off the workers, and off the
    // commands' pool, so that the page's commands never starve the service.
    app_.runtime.spawn_service([self = shared_from_this(), request = std::move(screened.request)] {
      std::function<void()> start_job;
      std::string answer = run_authorised_request(*self->core_, request, self->client_id_, self->app_, &start_job);
      // The reply is queued before the job starts, so the client learns its id before any event.
      self->reply(std::move(answer));
      if (start_job) start_job();
    });
  }

  void reply(std::string text) { enqueue(std::make_shared<const std::string>(std::move(text)), true); }

  void on_read_error(const beast::error_code& ec) {
    if (ec == websocket::error::closed) {
      session_log()->info("[Integration] Client {} disconnected", client_id_);
    } else if (ec == beast::error::timeout) {
      session_log()->info("[Integration] Client {} was idle too long; connection closed", client_id_);
    } else if (ec != beast::error::timeout && ec != asio::error::eof && ec != asio::error::operation_aborted &&
               ec != asio::error::connection_reset) {
      session_log()->error("[Integration] Error from {}: {}", client_id_, ec.message());
    }
    finish();
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    {
      std::lock_guard lock(out_mutex_);
      closing_ = true;
      outbox_.clear();
    }
    watchdog_.cancel();
    auth_timer_.cancel();
    std::size_t clients = core_->state.remove_client(client_id_);
    core_->emit_status(app_, with_clients(clients));
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
  }

  std::shared_ptr<IntegrationService::Core> core_;
  std::unique_ptr<net::WsStream> ws_;
  net::ConnectionSlots::Slot slot_;
  IntegrationHost app_;
  std::string peer_;
  std::string client_id_;
  asio::steady_timer auth_timer_;
  beast::flat_buffer in_;
  // On the connection's strand:
  asio::steady_timer watchdog_{ws_->get_executor()};
  std::chrono::steady_clock::time_point last_progress_;
  bool writing_ = false;
  bool finished_ = false;
  // Shared with the threads that push events:
  std::mutex out_mutex_;
  std::deque<Outgoing> outbox_;
  bool closing_ = false;
  std::atomic<bool> overflowed_{false};
};

std::string peer_text(const net::tcp::socket& socket) {
  beast::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  if (ec) return "unknown peer";
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace

void serve_integration_client(std::shared_ptr<IntegrationService::Core> core, net::tcp::socket socket,
                              net::ConnectionSlots::Slot slot, IntegrationHost app) {
  std::string peer = peer_text(socket);
  session_log()->info("[Integration] New connection from {}", peer);
  // No token at the upgrade: the service asks for it in its own messages (all but "get_capabilities").
  net::HandshakeOptions options{core->options.handshake_timeout, core->options.max_message_bytes, &app.origins,
                                /*token=*/{}};
  net::websocket_handshake(
      std::move(socket), std::move(slot), options,
      [core, app, peer](std::unique_ptr<net::WsStream> ws, net::ConnectionSlots::Slot slot,
                        std::optional<std::string> error) {
        if (error) {
          session_log()->error("[Integration] WebSocket handshake failed for {}: {}", peer, *error);
          return;
        }
        std::make_shared<IntegrationSession>(core, std::move(ws), std::move(slot), app, peer)->start();
      });
}

}  // namespace tavro::integration
