// Plain TCP peers of the loopback sign-in listener: send a request and read the whole answer, or
// hold a silent connection open; and a run of free loopback ports for a listener of its own.
#pragma once

#include <cstdint>
#include <string>

namespace tavro::testing {

// Sends `request` to 127.0.0.1:`port` and answers everything received until the peer closes
// (empty when the connection is refused).
std::string send_request(std::uint16_t port, const std::string& request);

// A connection that sends nothing until it is destroyed.
class SilentPeer {
 public:
  explicit SilentPeer(std::uint16_t port);
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The first of `count` consecutive loopback ports that were all free a moment ago.
std::uint16_t free_port_run(int count);

// Holds 127.0.0.1:`port` bound and listening until destroyed.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tavro::testing
