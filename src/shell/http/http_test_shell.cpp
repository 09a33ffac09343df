#include "shell/http/http_test_shell.h"

#include "base/runtime/log_facility.h"
#include "platform/secure_random.h"
#include "shell/asset_server.h"
#include "shell/shell_shim.h"
#include "shell/call_message.h"
#include "shell/http/request_admission.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <optional>
#include <fstream>
#include <set>

namespace tavro::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {

// At the cap the server stops accepting: newcomers wait their turn in the listening socket's
// backlog, in the order they came, and none is closed or pushed out because others came first
// (a page on a slow machine may take a while to send its request).
constexpr std::size_t kMaxConnections = 64;
// A connection must send an admitted request within this time of being accepted; later, between
// requests, a connection may stay quiet for longer. Connections that say nothing thus hold a
// place for this long at most.
constexpr auto kFirstRequestTimeout = std::chrono::seconds(5);
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// The only request body is the list of dialog answers.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;
// What may wait for a page that does not read; beyond it the page's connection is closed.
constexpr std::size_t kMaxOutboxMessages = 16384;
constexpr std::size_t kMaxOutboxBytes = 128 * 1024 * 1024;

std::string base64_decode(const std::string& in) {
  std::string out(3 * in.size() / 4 + 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  if (n < 0) throw std::runtime_error("invalid base64 payload");
  std::size_t pad = 0;
  if (!in.empty() && in.back() == '=') ++pad;
  if (in.size() > 1 && in[in.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

struct WsSession;

struct HttpTestShell::Impl : std::enable_shared_from_this<HttpTestShell::Impl> {
  asio::io_context& io;
  shell::ShellCore& core;
  const config::EmbeddedAssetTable& assets;
  HttpShellServices& services;
  tcp::acceptor acceptor;
  unsigned short port;
  std::string token;
  std::string cookie_secret = platform::random_hex(24);
  std::mutex sessions_mutex;
  std::set<std::shared_ptr<WsSession>> sessions;
  std::atomic<std::size_t> connections{0};
  std::atomic<bool> stopped{false};
  // Accepting waits until a connection ends (set and cleared on the I/O thread).
  std::atomic<bool> accept_paused{false};

  Impl(asio::io_context& io_, shell::ShellCore& core_, const config::EmbeddedAssetTable& assets_, HttpShellServices& services_,
       unsigned short port_, std::string token_)
      : io(io_), core(core_), assets(assets_), services(services_), acceptor(io_), port(port_), token(std::move(token_)) {}

  std::string origin() const { return transport_origin(port); }
  TransportSecrets secrets() const { return {port, token, cookie_secret}; }

  void accept();
  // A connection ended: its place goes to the next one waiting in the backlog.
  void release_connection();
  void broadcast(const std::string& text);
};

// The page's WebSocket runs on a bare socket bound to the shell's io_context, which one thread
// runs: every handler below and every send() run on that thread one at a time, without a strand,
// a type-erased executor or a timed stream layer on each message's way.
using WsSocket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;

struct WsSession : std::enable_shared_from_this<WsSession> {
  websocket::stream<WsSocket> ws;
  std::weak_ptr<HttpTestShell::Impl> shell;
  beast::flat_buffer buffer;
  std::deque<std::shared_ptr<const std::string>> outbox;
  std::size_t outbox_bytes = 0;
  bool writing = false;
  bool closed = false;
  // Set once the handshake's answer is out: until then nothing else may be written on the stream,
  // and what is sent meanwhile (events raised on other threads) waits in the outbox.
  bool open = false;

  WsSession(WsSocket socket, std::weak_ptr<HttpTestShell::Impl> s) : ws(std::move(socket)), shell(std::move(s)) {}

  void start(http::request<http::string_body> req) {
    ws.read_message_max(kMaxMessageBytes);
    // A limit on the handshake only: an idle timer re-armed on every message costs each call a
    // timer update, and the page's connection is meant to stay open while it is idle.
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = std::chrono::seconds(30);
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws.set_option(limits);
    ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->close();
      self->open = true;
      self->write_next();
      self->read();
    });
  }

  void read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      // The message is read where it lies in the buffer (one contiguous block).
      const auto data = self->buffer.data();
      self->on_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
      self->buffer.consume(self->buffer.size());
      self->read();
    });
  }

  void on_message(std::string_view text);

  // On the I/O thread (a call answered while its message is handled) the answer is queued at once;
  // from other threads it is handed to the I/O thread.
  void send(std::shared_ptr<const std::string> text) {
    asio::dispatch(ws.get_executor(), [self = shared_from_this(), text = std::move(text)] {
      if (self->closed) return;
      if (self->outbox.size() >= kMaxOutboxMessages || self->outbox_bytes + text->size() > kMaxOutboxBytes) {
        runtime::log_target("app_lib::shell")->warn("[shell] closing a page connection that does not read its messages");
        return self->close();
      }
      self->outbox_bytes += text->size();
      self->outbox.push_back(text);
      if (self->open && !self->writing) self->write_next();
    });
  }

  void write_next() {
    if (outbox.empty() || closed) {
      writing = false;
      return;
    }
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(*outbox.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->closed) return;
      self->outbox_bytes -= self->outbox.front()->size();
      self->outbox.pop_front();
      if (ec) return self->close();
      self->write_next();
    });
  }

  // On the I/O thread.
  void close() {
    if (closed) return;
    closed = true;
    outbox.clear();
    outbox_bytes = 0;
    beast::error_code ignored;
    ws.next_layer().shutdown(WsSocket::shutdown_both, ignored);
    ws.next_layer().close(ignored);
    if (auto s = shell.lock()) {
      bool erased = false;
      {
        std::lock_guard lock(s->sessions_mutex);
        erased = s->sessions.erase(shared_from_this()) > 0;
      }
      if (erased) s->release_connection();
    }
  }
};

namespace {

class WsResolver final : public surface::Resolver {
 public:
  WsResolver(std::weak_ptr<WsSession> session, Json id) : session_(std::move(session)), id_(std::move(id)) {}

 protected:
  void deliver(bool ok, Json value) override {
    auto s = session_.lock();
    if (!s) return;
    s->send(std::make_shared<const std::string>(shell::call_reply_text(id_, ok, value)));
  }

 private:
  std::weak_ptr<WsSession> session_;
  Json id_;
};

}  // namespace

void WsSession::on_message(std::string_view text) {
  auto s = shell.lock();
  if (!s) return;
  shell::CallMembers msg = shell::read_call_members(text);
  // A message that cannot be read whole is still answered under its id, so the call settles.
  surface::CommandCall call;
  call.resolver = std::make_shared<WsResolver>(weak_from_this(), std::move(msg.id));
  if (!msg.well_formed) {
    call.resolver->reject("invalid message: not well-formed JSON, or nested deeper than " + std::to_string(shell::kMaxMessageDepth) +
                          " levels");
    return;
  }
  if (!msg.cmd) {
    call.resolver->reject("invalid message: expected {\"id\", \"cmd\", \"payload\"}");
    return;
  }
  call.name = std::move(*msg.cmd);
  call.window = "main";
  try {
    if (msg.bytes) call.bytes = base64_decode(*msg.bytes);
    else if (!msg.payload.is_null()) call.payload = std::move(msg.payload);
  } catch (const std::exception& e) {
    call.resolver->reject(e.what());
    return;
  }
  config::CallerInfo caller{"main", true};
  // Inline commands are answered here, on the I/O thread; the rest go to the IPC thread.
  if (s->core.deliver_inline(call, caller)) return;
  s->core.submit(std::move(call), std::move(caller));
}

namespace {

struct HttpSession : std::enable_shared_from_this<HttpSession> {
  beast::tcp_stream stream;
  std::shared_ptr<HttpTestShell::Impl> shell;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  // Set by the connection's first admitted request.
  bool admitted = false;

  HttpSession(tcp::socket socket, std::shared_ptr<HttpTestShell::Impl> s) : stream(std::move(socket)), shell(std::move(s)) {}
  ~HttpSession() { shell->release_connection(); }

  void start() { read(); }

  // The header first: the token is checked before any body is read.
  void read() {
    parser.emplace();
    parser->header_limit(kMaxHeaderBytes);
    // The body's size is judged once the request is admitted.
    parser->body_limit(boost::none);
    stream.expires_after(admitted ? std::chrono::steady_clock::duration(kIdleTimeout)
                                  : std::chrono::steady_clock::duration(kFirstRequestTimeout));
    http::async_read_header(stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->on_header();
    });
  }

  void on_header() {
    const auto& header = parser->get();
    const bool upgrade = websocket::is_upgrade(header);
    Admission admission = admit_request(shell->secrets(), header.target(), header, upgrade);
    if (admission == Admission::Refused) return refuse(http::status::forbidden, "forbidden", header.version());
    admitted = true;
    if (parser->is_done()) return handle(parser->release(), admission);
    if (parser->content_length().value_or(0) > kMaxBodyBytes)
      return refuse(http::status::payload_too_large, "request body too large", header.version());
    parser->body_limit(kMaxBodyBytes);
    stream.expires_after(kIdleTimeout);
    http::async_read(stream, buffer, *parser, [self = shared_from_this(), admission](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit)
        return self->refuse(http::status::payload_too_large, "request body too large", self->parser->get().version());
      if (ec) return;
      self->handle(self->parser->release(), admission);
    });
  }

  // Answers and ends the connection without reading what the client still sends: the answer goes
  // out, then whatever arrives is dropped unread for a moment, so that closing does not reset the
  // connection before the client has read the answer.
  void refuse(http::status status, const std::string& text, unsigned version) {
    auto res = std::make_shared<http::response<http::string_body>>(status, version);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->set(http::field::cache_control, "no-store");
    res->keep_alive(false);
    res->body() = text;
    res->prepare_payload();
    stream.expires_after(std::chrono::seconds(2));
    http::async_write(stream, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      beast::error_code ignored;
      self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      if (!ec) self->drop_input();
    });
  }

  void drop_input() {
    auto sink = std::make_shared<std::array<char, 16 * 1024>>();
    stream.async_read_some(asio::buffer(*sink), [self = shared_from_this(), sink](beast::error_code ec, std::size_t) {
      if (!ec) self->drop_input();
    });
  }

  template <typename Body>
  void send(http::response<Body> res, bool keep_alive) {
    res.keep_alive(keep_alive);
    res.set(http::field::cache_control, "no-store");
    res.prepare_payload();
    auto sp = std::make_shared<http::response<Body>>(std::move(res));
    http::async_write(stream, *sp, [self = shared_from_this(), sp, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  void plain(http::status status, const std::string& text, unsigned version, bool keep_alive) {
    http::response<http::string_body> res{status, version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.body() = text;
    send(std::move(res), keep_alive);
  }

  void handle(http::request<http::string_body> req, Admission admission) {
    bool keep_alive = req.keep_alive();
    unsigned version = req.version();
    const bool token_in_query = admission == Admission::ByToken;
    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));

    if (websocket::is_upgrade(req)) {
      if (path != "/__ipc") return plain(http::status::not_found, "not found", version, false);
      // The connection moves onto a socket of the WebSocket's own type.
      tcp::socket plain = stream.release_socket();
      beast::error_code ec;
      const tcp::endpoint local = plain.local_endpoint(ec);
      WsSocket socket(shell->io.get_executor());
      if (ec) return;
      const auto fd = plain.release(ec);
      if (ec) return;
      socket.assign(local.protocol(), fd, ec);
      if (ec) {
        ::close(fd);
        return;
      }
      auto ws = std::make_shared<WsSession>(std::move(socket), shell);
      {
        std::lock_guard lock(shell->sessions_mutex);
        shell->sessions.insert(ws);
      }
      shell->connections++;  // the WebSocket keeps the slot this session held
      ws->start(std::move(req));
      return;
    }
    if (req.method() == http::verb::post && path == "/__test/dialogs") {
      Json answers = shell::parse_call_message(req.body());
      if (!answers.is_array()) return plain(http::status::bad_request, "expected a JSON array", version, keep_alive);
      shell->services.dialogs.script(answers);
      return plain(http::status::ok, "ok", version, keep_alive);
    }
    if (req.method() == http::verb::post && path == "/__test/opener") {
      Json body = shell::parse_call_message(req.body());
      if (!body.is_object() || !(body.value("refuse", Json()).is_string() || body.value("refuse", Json()).is_null()))
        return plain(http::status::bad_request, "expected {\"refuse\": text or null}", version, keep_alive);
      const Json& refusal = body["refuse"];
      shell->services.opener.refuse(refusal.is_string() ? std::optional<std::string>(refusal.get<std::string>()) : std::nullopt);
      return plain(http::status::ok, "ok", version, keep_alive);
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return plain(http::status::method_not_allowed, "method not allowed", version, keep_alive);
    if (path == "/__test/state") {
      Json state{{"windows", shell->services.windows.operations()},
                 {"dialogs", shell->services.dialogs.shown()},
                 {"dialogsPending", shell->services.dialogs.pending()},
                 {"opened", shell->services.opener.opened()}};
      http::response<http::string_body> res{http::status::ok, version};
      res.set(http::field::content_type, "application/json");
      res.body() = state.dump();
      return send(std::move(res), keep_alive);
    }
    if (path == "/__shell/shim.js") {
      http::response<http::string_body> res{http::status::ok, version};
      res.set(http::field::content_type, "text/javascript");
      res.body() = shell::shell_shim_source("http");
      return send(std::move(res), keep_alive);
    }
    if (path.rfind("/__asset/", 0) == 0) return serve_file(req, text::percent_decode(path.substr(9)), version, keep_alive);

    shell::AssetResponse asset = shell::serve_asset(shell->assets, shell->core.app().config.csp, target);
    http::response<http::string_body> res{asset.status == 200 ? http::status::ok : http::status::not_found, version};
    res.set(http::field::content_type, asset.content_type);
    if (asset.csp) res.set("Content-Security-Policy", *asset.csp);
    if (token_in_query)
      res.set(http::field::set_cookie, session_cookie(shell->secrets()));
    res.body() = std::move(asset.body);
    send(std::move(res), keep_alive);
  }

  void serve_file(const http::request<http::string_body>& req, const std::string& file, unsigned version, bool keep_alive) {
    std::filesystem::path p(file);
    if (!p.is_absolute() || !shell->core.asset_allowed(p)) return plain(http::status::forbidden, "forbidden path", version, keep_alive);
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(p, ec);
    std::ifstream in(canonical, std::ios::binary);
    if (ec || !in || !std::filesystem::is_regular_file(canonical)) return plain(http::status::not_found, "not found", version, keep_alive);
    auto size = std::filesystem::file_size(canonical, ec);
    std::uint64_t first = 0, last = size ? size - 1 : 0;
    bool ranged = false;
    std::string range(req[http::field::range]);
    if (range.rfind("bytes=", 0) == 0 && size > 0) {
      auto dash = range.find('-', 6);
      try {
        std::string a = range.substr(6, dash - 6), b = dash == std::string::npos ? "" : range.substr(dash + 1);
        if (a.empty()) {
          std::uint64_t n = std::stoull(b);
          first = n >= size ? 0 : size - n;
        } else {
          first = std::stoull(a);
          if (!b.empty()) last = std::min<std::uint64_t>(std::stoull(b), size - 1);
        }
        if (first > last || first >= size) {
          http::response<http::empty_body> res{http::status::range_not_satisfiable, version};
          res.set(http::field::content_range, "bytes */" + std::to_string(size));
          return send(std::move(res), keep_alive);
        }
        ranged = true;
      } catch (const std::exception&) {
        ranged = false;
      }
    }
    std::string body(size ? last - first + 1 : 0, '\0');
    in.seekg(static_cast<std::streamoff>(first));
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    http::response<http::string_body> res{ranged ? http::status::partial_content : http::status::ok, version};
    res.set(http::field::content_type, shell::content_type_for(canonical.string()));
    res.set(http::field::accept_ranges, "bytes");
    if (ranged)
      res.set(http::field::content_range,
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    res.body() = std::move(body);
    send(std::move(res), keep_alive);
  }
};

}  // namespace

void HttpTestShell::Impl::accept() {
  acceptor.async_accept(asio::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (self->stopped) return;
    if (ec) {
      // Pause before accepting again, so a failing accept cannot spin.
      auto timer = std::make_shared<asio::steady_timer>(self->io, std::chrono::milliseconds(100));
      timer->async_wait([self, timer](beast::error_code) { self->accept(); });
      return;
    }
    self->connections++;
    std::make_shared<HttpSession>(std::move(socket), self)->start();
    if (self->connections.load() >= kMaxConnections) {
      self->accept_paused = true;
      return;
    }
    self->accept();
  });
}

void HttpTestShell::Impl::release_connection() {
  connections--;
  if (!accept_paused.load() || stopped) return;
  // The accept loop runs on the I/O thread.
  asio::post(io, [self = shared_from_this()] {
    if (!self->accept_paused || self->stopped || self->connections.load() >= kMaxConnections) return;
    self->accept_paused = false;
    self->accept();
  });
}

void HttpTestShell::Impl::broadcast(const std::string& text) {
  auto shared = std::make_shared<const std::string>(text);
  std::lock_guard lock(sessions_mutex);
  for (const auto& s : sessions) s->send(shared);
}

HttpTestShell::HttpTestShell(asio::io_context& io, shell::ShellCore& core, const config::EmbeddedAssetTable& assets,
                             HttpShellServices& services, unsigned short port, std::string token)
    : impl_(std::make_shared<Impl>(io, core, assets, services, port, std::move(token))) {}

HttpTestShell::~HttpTestShell() { stop(); }

void HttpTestShell::start() {
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), impl_->port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept();
}

void HttpTestShell::stop() {
  if (!impl_ || impl_->stopped.exchange(true)) return;
  asio::post(impl_->io, [impl = impl_] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

unsigned short HttpTestShell::port() const { return impl_->port; }
const std::string& HttpTestShell::token() const { return impl_->token; }

std::string HttpTestShell::ready_line() const {
  return "TAVRO_SHELL_READY " + impl_->origin() + "/App.html?token=" + impl_->token;
}

void HttpTestShell::broadcast_event(const std::string& name, const Json& payload) {
  impl_->broadcast(Json{{"event", name}, {"payload", payload}}.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace tavro::http
