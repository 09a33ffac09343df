// Baseline: a bare Beast WebSocket server on 127.0.0.1 that echoes every message. Prints
// "ECHO_READY ws://127.0.0.1:PORT/" when it listens.
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>

#include <iostream>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Takes the socket by value, so the coroutine's frame owns the connection after the accept loop
// has moved on.
asio::awaitable<void> session(tcp::socket socket) {
  beast::websocket::stream<tcp::socket> ws(std::move(socket));
  co_await ws.async_accept(asio::use_awaitable);
  beast::flat_buffer buffer;
  for (;;) {
    // as_tuple returns a failure as a value, so a client's close ends the session without an
    // exception.
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // Answers a text message as text and a binary one as binary.
    ws.text(ws.got_text());
    co_await ws.async_write(buffer.data(), asio::use_awaitable);
    // async_read appends to the buffer; without this, "ab" followed by "c" would echo "abc".
    buffer.consume(buffer.size());
  }
}

asio::awaitable<void> listen(tcp::acceptor& acceptor) {
  for (;;) {
    tcp::socket s = co_await acceptor.async_accept(asio::use_awaitable);
    // Detached sessions let the loop accept the next client at once.
    asio::co_spawn(acceptor.get_executor(), session(std::move(s)), asio::detached);
  }
}

int main() {
  asio::io_context io;
  // Port 0 lets the system choose a free port. The constructor already listens, so a client may
  // connect as soon as the line below is printed.
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::cout << "ECHO_READY ws://127.0.0.1:" << acceptor.local_endpoint().port() << "/" << std::endl;
  asio::co_spawn(io, listen(acceptor), asio::detached);
  io.run();
}
