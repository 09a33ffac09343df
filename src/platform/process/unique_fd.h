// An owned file descriptor that is closed when it goes out of scope, and pipes made of two of them.
// The descriptor itself is header-only, so that the platform library's own files hold theirs in it.
#pragma once

#include <unistd.h>

#include <utility>

namespace tavro::process {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Both ends of a pipe; each end is close-on-exec, so a child receives an end only when it is named
// as one of its standard streams.
struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Throws ProcessError with the operating system's text when the pipe cannot be made.
Pipe make_pipe();

}  // namespace tavro::process
