#include "net/loopback_listener.h"

#include "config/app_config.h"
#include "platform/secure_random.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdlib>
#include <mutex>
#include <set>

namespace tavro::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// An empty origin, as from a request without that header, and the built-in one pass without the
// lock; others need an exact match in extra_.
bool AppOrigins::allowed(std::string_view origin) const {
  if (origin.empty() || origin == config::kAppOrigin) return true;
  std::lock_guard lock(mutex_);
  return extra_.count(origin) > 0;
}

void AppOrigins::allow(std::string origin) {
  std::lock_guard lock(mutex_);
  extra_.insert(std::move(origin));
}

std::optional<ConnectionSlots::Slot> ConnectionSlots::take(const std::shared_ptr<ConnectionSlots>& slots) {
  std::size_t live = slots->live_.load();
  // A failed exchange reloads live, so the limit is tested again. With a limit of 2 and one live,
  // two threads may both read 1; one stores 2, the other then sees 2 and gets nothing.
  do {
    if (live >= slots->limit_) return std::nullopt;
  } while (!slots->live_.compare_exchange_weak(live, live + 1));
  return Slot(slots);
}

LoopbackListener::LoopbackListener(asio::io_context& io, ListenerOptions options)
    : io_(io), options_(options), acceptor_(asio::make_strand(io)),
      slots_(std::make_shared<ConnectionSlots>(options.max_connections)),
      waiting_(std::make_shared<PendingConnections>(options.max_waiting)) {}

// Port 0 lets the system choose, so port_ is read back from the bound socket. Failures throw, as
// these are asio's overloads without an error code.
void LoopbackListener::bind(unsigned short port) {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  acceptor_.open(ep.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(ep);
  acceptor_.listen(asio::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
}

void LoopbackListener::start(OnConnection on_connection, OnAcceptError on_error) {
  on_connection_ = std::move(on_connection);
  on_error_ = std::move(on_error);
  // Posted so that the first accept also runs on the acceptor's strand. The listener must be owned
  // by a shared_ptr, or shared_from_this throws.
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] { self->accept_next(); });
}

void LoopbackListener::accept_next() {
  if (closed_) return;
  acceptor_.async_accept(asio::make_strand(io_), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    // close() makes the pending accept fail; this test keeps that from being reported as an accept
    // error.
    if (self->closed_) return;
    if (ec) {
      if (self->on_error_) self->on_error_(ec.message());
      // A failing accept (no descriptors left, for one) must not spin.
      auto timer = std::make_shared<asio::steady_timer>(self->acceptor_.get_executor(), self->options_.accept_pause);
      // The handler holds the timer, whose destruction at the end of this block would cancel the
      // wait.
      timer->async_wait([self, timer](beast::error_code) { self->accept_next(); });
      return;
    }
    if (auto slot = ConnectionSlots::take(self->slots_)) {
      slot->wait_among(PendingConnections::enter(self->waiting_));
      self->on_connection_(std::move(socket), std::move(*slot));
    } else {
      // With no slot free the connection is closed without an answer, and accepting goes on.
      beast::error_code ignored;
      socket.close(ignored);
    }
    self->accept_next();
  });
}

void LoopbackListener::close() {
  // Later calls return here; the first posts the closing to the strand, because the acceptor must
  // not be used from two threads at once.
  if (closed_.exchange(true)) return;
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor_.close(ignored);
  });
}

namespace {

// The "token" parameter of a request target's query, as sent (tokens are plain hex).
std::string query_token(std::string_view target) {
  // For "/ws?a=1&token=ff" the loop skips "a=1" and returns "ff". The first match wins, and a
  // missing parameter gives an empty string.
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.rfind("token=", 0) == 0) return std::string(pair.substr(6));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// One handshake, run on its stream's executor. Each path ends by moving the slot into done, so it
// must end only once.
struct Handshake : std::enable_shared_from_this<Handshake> {
  beast::tcp_stream stream;
  ConnectionSlots::Slot slot;
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  HandshakeOptions options;
  HandshakeDone done;
  WsStream* upgrading = nullptr;  // the stream once the upgrade is answered

  Handshake(tcp::socket socket, ConnectionSlots::Slot s, HandshakeOptions o, HandshakeDone d)
      : stream(std::move(socket)), slot(std::move(s)), options(std::move(o)), done(std::move(d)) {
    parser.header_limit(16 * 1024);
  }

  void fail(const std::string& error) { done(nullptr, std::move(slot), error); }

  void run() {
    std::weak_ptr<Handshake> weak = weak_from_this();
    // The weak pointer keeps the slot, a member of this object, from holding its own owner alive.
    // Closing the socket makes the pending operation fail, which ends the handshake through
    // fail().
    slot.on_evict([weak, executor = stream.get_executor()] {
      asio::post(executor, [weak] {
        auto self = weak.lock();
        if (!self) return;
        beast::error_code ignored;
        if (self->upgrading) beast::get_lowest_layer(*self->upgrading).socket().close(ignored);
        else self->stream.socket().close(ignored);
      });
    });
    stream.expires_after(options.timeout);
    http::async_read(stream, buffer, parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail(ec.message());
      self->on_request(self->parser.release());
    });
  }

  void refuse(http::status status, const std::string& reason, unsigned version) {
    auto res = std::make_shared<http::response<http::string_body>>(status, version);
    res->set(http::field::content_type, "text/plain");
    res->keep_alive(false);
    res->body() = reason;
    res->prepare_payload();
    // The handler holds the response because the write only refers to it. The failure is reported
    // after the write ends, whether or not it succeeded.
    http::async_write(stream, *res, [self = shared_from_this(), res, reason](beast::error_code, std::size_t) {
      beast::error_code ignored;
      self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
      self->stream.close();
      self->fail(reason);
    });
  }

  void on_request(http::request<http::empty_body> req) {
    if (!websocket::is_upgrade(req)) return refuse(http::status::bad_request, "not a WebSocket upgrade request", req.version());
    const std::string_view origin = req[http::field::origin];
    if (!(origin.empty() || origin == config::kAppOrigin || (options.origins && options.origins->allowed(origin))))
      return refuse(http::status::forbidden, "origin not allowed", req.version());
    if (!options.token.empty()) {
      if (!platform::constant_time_equals(query_token(req.target()), options.token))
        return refuse(http::status::unauthorized, "missing or wrong token", req.version());
      // Reached only after the token matched; with no token configured the slot goes to done
      // without this call.
      slot.admit();
    }
    auto ws = std::make_unique<WsStream>(std::move(stream));
    websocket::stream_base::timeout t{};
    t.handshake_timeout = options.timeout;
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws->set_option(t);
    ws->read_message_max(options.max_message_bytes);
    ws->set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "tavro"); }));
    // The WebSocket stream now keeps the handshake limit itself, and the earlier deadline of the
    // TCP stream must not run on beneath it.
    beast::get_lowest_layer(*ws).expires_never();
    // The handler takes ownership of ws, so the call goes through a plain pointer, which stays
    // valid because the stream itself does not move.
    WsStream* raw = ws.get();
    upgrading = raw;
    raw->async_accept(req, [self = shared_from_this(), ws = std::move(ws)](beast::error_code ec) mutable {
      self->upgrading = nullptr;
      if (ec) return self->fail(ec.message());
      self->done(std::move(ws), std::move(self->slot), std::nullopt);
    });
  }
};

}  // namespace

void websocket_handshake(tcp::socket socket, ConnectionSlots::Slot slot, HandshakeOptions options, HandshakeDone done) {
  auto h = std::make_shared<Handshake>(std::move(socket), std::move(slot), std::move(options), std::move(done));
  asio::dispatch(h->stream.get_executor(), [h] { h->run(); });
}

}  // namespace tavro::net
