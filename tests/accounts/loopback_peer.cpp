#include "accounts/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace tavro::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int bind_listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string send_request(std::uint16_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return "";
  std::size_t sent = 0;
  while (sent < request.size()) {
    // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed peer
    // into an error instead of a SIGPIPE that would kill the test process.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buffer[4096];
  while (true) {
    // Zero means the peer closed and a negative value an error; both end the loop and keep what
    // has arrived. There is no time limit, so a peer that never closes blocks the caller.
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

SilentPeer::SilentPeer(std::uint16_t port) : fd_(connect_to(port)) {}
SilentPeer::~SilentPeer() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint16_t free_port_run(int count) {
  // The start depends on the process id, so parallel test processes tend to search in different
  // places. Id 1234 gives 20000 + 8638 = 28638, and with a count of 5 the next try is 28646.
  for (int base = 20000 + (::getpid() * 7) % 20000; base < 64000; base += count + 3) {
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
      const int fd = bind_listening(static_cast<std::uint16_t>(base + i));
      if (fd < 0) break;
      // Ports stay bound until the whole run has been tried, which shows they are free at the same
      // time; they are released before the base is returned.
      held.push_back(fd);
    }
    const bool all = static_cast<int>(held.size()) == count;
    for (int fd : held) ::close(fd);
    if (all) return static_cast<std::uint16_t>(base);
  }
  throw std::runtime_error("no run of free loopback ports");
}

PortHolder::PortHolder(std::uint16_t port) : fd_(bind_listening(port)) {
  if (fd_ < 0) throw std::runtime_error("port " + std::to_string(port) + " is taken");
}
PortHolder::~PortHolder() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavro::testing
