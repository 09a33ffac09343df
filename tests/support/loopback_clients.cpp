/*
 * Gives tests a WebSocket client, a raw TCP client and a port holder, each with an io_context of
 * its own and no background thread. Timed waits start an asynchronous operation and run that
 * context on the calling thread for a limited time, so handlers progress just during such calls.
 * Connecting, sending and pinging block and report through error codes. The WebSocket read handler
 * leaves its message or error in the shared Impl, where the waiting method picks it up.
 */
#include "support/loopback_clients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <thread>
#include <utility>

namespace tavro::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");
}

// ---- WebSocket client

struct WsTestClient::Impl {
  // Declared before the stream so that it is destroyed after it.
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  bool closed = false;
  // True while an async_read is outstanding. Beast allows one read at a time, so this keeps a
  // timed-out read from being started twice.
  bool reading = false;
  std::optional<WsMessage> result;
  std::string error;
  std::vector<std::string> pongs;

  bool write(const std::string& data, bool binary) {
    if (closed) return false;
    ws.binary(binary);
    beast::error_code ec;
    ws.write(asio::buffer(data), ec);
    if (ec) {
      closed = true;
      error = ec.message();
      return false;
    }
    return true;
  }
};

WsTestClient::WsTestClient() : impl_(std::make_unique<Impl>()) {}
WsTestClient::~WsTestClient() = default;

int WsTestClient::connect(unsigned short port, std::optional<std::string> origin, std::size_t receive_buffer,
                          const std::string& target) {
  auto& ws = impl_->ws;
  auto& sock = beast::get_lowest_layer(ws);
  beast::error_code ec;
  // Opened by hand because the receive buffer has to be set before connecting: TCP settles its
  // window scale in the connection handshake.
  sock.open(tcp::v4(), ec);
  if (receive_buffer) sock.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(receive_buffer)), ec);
  sock.connect({kLoopback, port}, ec);
  if (ec) return -1;
  ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
    if (origin) req.set(beast::http::field::origin, *origin);
  }));
  // 256u << 20 is 268435456 bytes, or 256 MiB; a longer message makes the read fail.
  ws.read_message_max(256u << 20);
  websocket::response_type res;
  ws.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
  // A refused upgrade still fills in the response, so a server answering 403 makes this return
  // 403.
  if (ec) return res.result_int() ? static_cast<int>(res.result_int()) : -1;
  // Beast calls this from within read operations, so pongs are collected just while a read is
  // being run. The payload view is valid during the callback alone, hence the copy.
  ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) impl_->pongs.emplace_back(payload);
  });
  return 0;
}

bool WsTestClient::send_text(const std::string& text) { return impl_->write(text, false); }
bool WsTestClient::send_binary(const std::string& bytes) { return impl_->write(bytes, true); }

void WsTestClient::ping(const std::string& payload) {
  beast::error_code ec;
  impl_->ws.ping(websocket::ping_data(payload.c_str()), ec);
}

std::optional<WsMessage> WsTestClient::read(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  // Starts a read unless one is pending from an earlier timeout, so that no message is lost
  // between calls.
  if (!s.reading && !s.result && !s.closed) {
    s.reading = true;
    s.ws.async_read(s.buffer, [&s](beast::error_code ec, std::size_t) {
      s.reading = false;
      if (ec) {
        s.closed = true;
        s.error = ec.message();
        return;
      }
      s.result = WsMessage{s.ws.got_binary(), beast::buffers_to_string(s.buffer.data())};
      // Empties the buffer after the copy; otherwise the next message would be appended to this
      // one.
      s.buffer.consume(s.buffer.size());
    });
  }
  if (s.reading) {
    // A context that ran out of work is stopped, and run_for would return at once without this.
    s.io.restart();
    s.io.run_for(timeout);
  }
  return std::exchange(s.result, std::nullopt);
}

std::optional<std::string> WsTestClient::read_text(std::chrono::milliseconds timeout) {
  for (;;) {
    auto m = read(timeout);
    if (!m) return std::nullopt;
    if (!m->binary) return m->data;
  }
}

// Keeps reading, and drops the messages that arrive, because the end of the connection shows up as
// a failed read. The deadline is fixed at the start, so traffic does not extend it.
bool WsTestClient::wait_closed(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!impl_->closed) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    read(left);
  }
  return true;
}

void WsTestClient::close() {
  if (impl_->closed) return;
  impl_->ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
  impl_->io.restart();
  // Bounds the wait for a peer that never answers the close frame.
  impl_->io.run_for(std::chrono::seconds(5));
}

void WsTestClient::drop() {
  beast::error_code ec;
  beast::get_lowest_layer(impl_->ws).close(ec);
  // Set by hand, as no read reports the local close; later sends then answer false.
  impl_->closed = true;
}

bool WsTestClient::closed() const { return impl_->closed; }
const std::string& WsTestClient::error() const { return impl_->error; }
const std::vector<std::string>& WsTestClient::pongs() const { return impl_->pongs; }

// ---- Raw TCP client

struct RawTcpClient::Impl {
  asio::io_context io;
  tcp::socket socket{io};
};

RawTcpClient::RawTcpClient() : impl_(std::make_unique<Impl>()) {}
RawTcpClient::~RawTcpClient() = default;

bool RawTcpClient::connect(unsigned short port) {
  beast::error_code ec;
  impl_->socket.connect({kLoopback, port}, ec);
  return !ec;
}

bool RawTcpClient::write(const std::string& bytes) {
  beast::error_code ec;
  asio::write(impl_->socket, asio::buffer(bytes), ec);
  return !ec;
}

// Reads and discards single bytes until a read fails, which covers both an orderly end and a
// reset. Received data does not count as closing.
bool RawTcpClient::wait_closed_by_peer(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  char byte;
  for (;;) {
    bool done = false, closed = false;
    impl_->socket.async_read_some(asio::buffer(&byte, 1), [&](beast::error_code ec, std::size_t) {
      done = true;
      closed = static_cast<bool>(ec);
    });
    impl_->io.restart();
    impl_->io.run_until(until);
    if (!done) {
      beast::error_code ignored;
      // The pending handler refers to locals of this loop, so it is cancelled and run to
      // completion before they go out of scope.
      impl_->socket.cancel(ignored);
      impl_->io.restart();
      impl_->io.run();
      return false;
    }
    if (closed) return true;
  }
}

// ---- Held port

struct HeldPort::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
};

// Tries at least once, even with no patience, then about every 10 ms until the deadline. After
// giving up the acceptor is closed, so listening() is false and port() is 0.
HeldPort::HeldPort(unsigned short port, std::chrono::milliseconds patience) : impl_(std::make_unique<Impl>()) {
  auto until = std::chrono::steady_clock::now() + patience;
  auto& a = impl_->acceptor;
  for (;;) {
    beast::error_code ec;
    if (a.is_open()) a.close(ec);
    a.open(tcp::v4(), ec);
    // Connections of an earlier server that linger in TIME_WAIT would refuse a plain bind.
    if (!ec && port != 0) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind({kLoopback, port}, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return;
    a.close(ec);
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

HeldPort::~HeldPort() = default;

bool HeldPort::listening() const { return impl_->acceptor.is_open(); }

unsigned short HeldPort::port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

// The temporary holds the port until its number has been read, then releases it on return.
unsigned short free_loopback_port() { return HeldPort().port(); }

}  // namespace tavro::testing
