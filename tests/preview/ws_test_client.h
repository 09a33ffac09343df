// A WebSocket client over loopback for the server tests: connects with an optional Origin, sends
// text, binary and ping frames, and reads messages with a time limit so that a test never hangs.
#pragma once

#include "base/runtime/event_bus.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsMessage {
  bool binary = false;
  std::string data;
};

class WsTestClient {
 public:
  WsTestClient() : ws_(io_) {}

  // Connects and runs the handshake; answers the HTTP status of a refused upgrade (0 on success).
  int connect(unsigned short port, std::optional<std::string> origin = std::nullopt, std::size_t receive_buffer = 0,
              const std::string& target = "/") {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    auto& sock = beast::get_lowest_layer(ws_);
    sock.open(tcp::v4());
    if (receive_buffer) sock.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(receive_buffer)));
    sock.connect(ep);
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (origin) req.set(beast::http::field::origin, *origin);
    }));
    ws_.read_message_max(256u << 20);
    websocket::response_type res;
    beast::error_code ec;
    ws_.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
    if (ec) return res.result_int() ? static_cast<int>(res.result_int()) : -1;
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs_.emplace_back(payload);
    });
    return 0;
  }

  void send_text(const std::string& text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    ws_.write(asio::buffer(bytes));
  }
  void ping(const std::string& payload) { ws_.ping(websocket::ping_data(payload.c_str())); }

  // The next message, or none when the time is up or the connection ended (see closed()). A read
  // that timed out stays pending and delivers to the next call.
  std::optional<WsMessage> read(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!reading_ && !result_ && !closed_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        reading_ = false;
        if (ec) {
          closed_ = true;
          error_ = ec.message();
          return;
        }
        result_ = WsMessage{ws_.got_binary(), beast::buffers_to_string(buffer_.data())};
        buffer_.consume(buffer_.size());
      });
    }
    if (reading_) {
      io_.restart();
      io_.run_for(timeout);
    }
    return std::exchange(result_, std::nullopt);
  }

  // The next text message, skipping binary ones.
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    for (;;) {
      auto m = read(timeout);
      if (!m) return std::nullopt;
      if (!m->binary) return m->data;
    }
  }

  // Waits for the connection to end (the server closed it); false when it still runs after `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      read(left);
    }
    return true;
  }

  void close() {
    ws_.async_close(websocket::close_code::normal, [](beast::error_code) {});
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
  }
  // Drops the TCP connection without a close frame.
  void drop() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).close(ec);
    closed_ = true;
  }

  bool closed() const { return closed_; }
  const std::string& error() const { return error_; }
  const std::vector<std::string>& pongs() const { return pongs_; }

 private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  bool closed_ = false;
  bool reading_ = false;
  std::optional<WsMessage> result_;
  std::string error_;
  std::vector<std::string> pongs_;
};

// Keeps an object for the rest of the process: servers' late callbacks (a handshake that times out
// after its test ended) may still reach the shell they were given. Reachable, so no leak report.
template <typename T>
T& keep_for_process(T* object) {
  static auto* kept = new std::vector<std::shared_ptr<void>>;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  kept->emplace_back(object);
  return *object;
}

// Records what reaches the page through an event bus, in emission order.
class EventRecorder {
 public:
  explicit EventRecorder(EventBus& bus) {
    bus.set_sink([this](const std::string& name, const nlohmann::ordered_json& payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(name, payload);
      cv_.notify_all();
    });
  }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::ordered_json> named(const std::string& name) {
    std::vector<nlohmann::ordered_json> out;
    for (auto& [n, p] : all())
      if (n == name) out.push_back(p);
    return out;
  }
  bool has(const std::string& name, const nlohmann::ordered_json& payload) {
    for (auto& [n, p] : all())
      if (n == name && p == payload) return true;
    return false;
  }
  // Waits until an event of that name and payload was emitted.
  bool wait_for(const std::string& name, const nlohmann::ordered_json& payload,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      for (auto& [n, p] : events_)
        if (n == name && p == payload) return true;
      return false;
    });
  }
  // Waits until at least `count` events of that name were emitted.
  bool wait_count(const std::string& name, std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (auto& e : events_) n += e.first == name;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

}  // namespace tavro::testing
