/*
 * Runs a scripted Discord IPC server on one background thread. The constructor binds the socket
 * and starts serve(), which polls a wake pipe, the listener and the open connections, records
 * incoming frames and answers them as the mode dictates. frames_ and connections_ are shared with
 * the test thread under mutex_, and cv_ wakes wait_for_frames(). The connection map belongs to
 * serve() alone and needs no lock.
 */
#include "discord_rpc/fake_discord_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

namespace tavro::testing {

using discord_ipc::encode_frame;
using discord_ipc::Frame;
using discord_ipc::FrameReader;
using discord_ipc::Opcode;

// A socket file left at the path is removed first, because bind fails on an existing one. Clients
// may connect as soon as the constructor returns: the kernel queues them until serve() accepts.
FakeDiscordPeer::FakeDiscordPeer(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and one byte is held back, so the path stays null-terminated.
  std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
    throw std::runtime_error("fake peer cannot listen at " + path_);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Started last, since serve() uses both the listener and the wake pipe.
  thread_ = std::thread([this] { serve(); });
}

FakeDiscordPeer::~FakeDiscordPeer() {
  (void)!::write(wake_[1], "x", 1);
  // The join comes before the closes because serve() polls these descriptors until it sees the
  // byte in the pipe.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
}

std::vector<Frame> FakeDiscordPeer::frames() {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool FakeDiscordPeer::wait_for_frames(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so frames recorded before the call count too; a
  // timeout gives false.
  return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return frames_.size() >= count; });
}

int FakeDiscordPeer::connections() {
  std::lock_guard lock(mutex_);
  return connections_;
}

void FakeDiscordPeer::serve() {
  struct Conn {
    // Kept per connection, since a stream may split a frame over several reads.
    FrameReader reader;
  };
  std::map<int, Conn> conns;
  auto send = [](int fd, Opcode op, const std::string& body) {
    std::string bytes = encode_frame(op, body);
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  };
  for (;;) {
    // Rebuilt each round: slots 0 and 1 are fixed, connections start at 2.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (auto& [fd, _] : conns) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        conns[c];
        std::lock_guard lock(mutex_);
        ++connections_;
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(fd);
        // Erasing does not upset the loop, which walks fds and not the map.
        conns.erase(fd);
        continue;
      }
      auto& conn = conns[fd];
      conn.reader.feed(buf, static_cast<std::size_t>(n));
      bool closed = false;
      while (auto f = conn.reader.next()) {
        {
          std::lock_guard lock(mutex_);
          frames_.push_back(*f);
        }
        cv_.notify_all();
        // Tested after recording, so a mute peer still counts frames.
        if (mode_ == Mode::Mute) continue;
        if (f->op == Opcode::Handshake) {
          if (mode_ == Mode::Reject) {
            send(fd, Opcode::Close, R"({"code":4000,"message":"Invalid Client ID"})");
          } else {
            // READY is held back here until the pong arrives.
            if (mode_ == Mode::PingFirst) send(fd, Opcode::Ping, R"({"n":1})");
            else send(fd, Opcode::Frame, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1","username":"fake"}}})");
          }
        } else if (f->op == Opcode::Pong && mode_ == Mode::PingFirst) {
          send(fd, Opcode::Frame, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
        } else if (f->op == Opcode::Frame && mode_ == Mode::DropAfterFirst) {
          ::close(fd);
          conns.erase(fd);
          // conn now refers to an erased entry, so the loop must end before calling next() on it
          // again.
          closed = true;
          break;
        } else if (f->op == Opcode::Frame) {
          auto req = nlohmann::json::parse(f->body, nullptr, false);
          nlohmann::json answer{{"cmd", req.value("cmd", "")}, {"nonce", req.value("nonce", "")}, {"data", nullptr}, {"evt", nullptr}};
          send(fd, Opcode::Frame, answer.dump());
        } else if (f->op == Opcode::Close) {
          ::close(fd);
          conns.erase(fd);
          closed = true;
          break;
        }
      }
      if (closed) continue;
    }
  }
  for (auto& [fd, _] : conns) ::close(fd);
}

}  // namespace tavro::testing
