// The loopback test transport's connections: a page's connection that has not sent its request
// yet is not dropped because others came after it, past the cap newcomers wait their turn, and a
// page's WebSocket gets whole server frames even while events are sent during its handshake.
#include "shell/http/http_test_shell.h"
#include "shell/shell_core.h"

#include "support/fake_app.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavro::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

class TestTransportConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<shell::ShellCore>(app_.config, config::build_command_permissions(), app_.events, app_.windows,
                                               app_.dialogs, app_.opener, app_.fresh.services);
    server_ = std::make_unique<HttpTestShell>(io_, *core_, assets_, services_, 0, "t0ken");
    server_->start();
    thread_ = std::thread([this] { io_.run(); });
  }
  void TearDown() override {
    server_->stop();
    work_.reset();
    io_.stop();
    thread_.join();
  }

  // A connection to the transport that has sent nothing yet.
  std::unique_ptr<tcp::socket> connect() {
    auto socket = std::make_unique<tcp::socket>(client_io_);
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    return socket;
  }
  // Sends a request with the token and reads the whole answer ("" when the connection was closed
  // without one).
  std::string ask(tcp::socket& socket) {
    const std::string request = "GET /__test/state?token=t0ken HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->port()) +
                                "\r\nConnection: close\r\n\r\n";
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(request), ec);
    if (ec) return "";
    std::string answer;
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
  }

  testing::FakeApp app_;
  std::unique_ptr<shell::ShellCore> core_;
  config::EmbeddedAssetTable assets_{{}, {}, {}};
  HttpShellServices services_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::unique_ptr<HttpTestShell> server_;
  std::thread thread_;
  asio::io_context client_io_;
};

TEST_F(TestTransportConnections, APageConnectionIsNotDroppedForTheConnectionsThatCameAfterIt) {
  auto page = connect();
  std::vector<std::unique_ptr<tcp::socket>> later;
  for (int i = 0; i < 40; ++i) later.push_back(connect());
  // Connections are taken in the order they came: once a later one is answered, the server has
  // taken all of them while the page had not asked yet (as a page on a busy machine may be).
  auto after = connect();
  ASSERT_EQ(ask(*after).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(ask(*page).substr(0, 15), "HTTP/1.1 200 OK") << "the first connection was dropped while it had not asked yet";
}

// The limits stay: connections that say nothing are closed after their time to ask, and past the
// cap a newcomer is served only once a place has freed.
TEST_F(TestTransportConnections, PastTheCapNewcomersWaitTheirTurnWhileSilentOnesTimeOut) {
  std::vector<std::unique_ptr<tcp::socket>> silent;
  for (int i = 0; i < 64; ++i) silent.push_back(connect());
  const auto asked = std::chrono::steady_clock::now();
  auto page = connect();
  // Answered once the silent ones have used up their time to ask.
  EXPECT_EQ(ask(*page).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 4s);
  boost::system::error_code ec;
  char byte;
  EXPECT_EQ(silent.front()->read_some(asio::buffer(&byte, 1), ec), 0u);
  EXPECT_TRUE(ec) << "a silent connection stayed open";
}

// Events go to every page connection from the threads that raise them; one that arrives while a
// page's handshake is still going out must wait for it, not go out as a frame of the wrong role
// in the middle of it (the page then drops the connection as broken).
TEST_F(TestTransportConnections, EventsSentDuringAPagesHandshakeReachItAsWholeServerFrames) {
  std::atomic<bool> sending{true};
  std::thread events([&] {
    while (sending) server_->broadcast_event("tick", {{"n", 1}});
  });
  const std::string host = "127.0.0.1:" + std::to_string(server_->port());
  std::string failures;
  for (int i = 0; i < 60; ++i) {
    boost::beast::websocket::stream<tcp::socket> page(client_io_);
    boost::system::error_code ec;
    page.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()), ec);
    if (!ec) page.handshake(host, "/__ipc?token=t0ken", ec);
    boost::beast::flat_buffer frame;
    if (!ec) page.read(frame, ec);
    if (ec) failures += "connection " + std::to_string(i) + ": " + ec.message() + "\n";
    else EXPECT_EQ(boost::beast::buffers_to_string(frame.data()), R"({"event":"tick","payload":{"n":1}})");
    page.next_layer().close(ec);
  }
  sending = false;
  events.join();
  EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace tavro::http
