#include "platform/instance_door.h"
#include "platform/process/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace tavro::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownAnswer = "ok\n";
// How long a connection may take to send its request.
constexpr std::chrono::milliseconds kRequestLimit{1000};

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::system_category(), what); }

// The address of `name` in the folder open as `folder_fd`: the folder's own path when it fits in
// a socket address, else the same folder reached through this process's descriptor of it.
sockaddr_un address_in(const fs::path& folder, int folder_fd, const char* name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (folder / name).string();
  if (path.size() >= sizeof addr.sun_path) path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + name;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until `fd` is ready for `events` (or `wake_fd`, when given, is readable). True when `fd` is.
bool wait_ready(int fd, short events, Clock::time_point deadline, int wake_fd = -1) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int rc = ::poll(p, wake_fd >= 0 ? 2 : 1, remaining_ms(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0 || (wake_fd >= 0 && p[1].revents)) return false;
    return p[0].revents != 0;
  }
}

// Reads until `expected` has arrived whole; false at anything else, the peer's end, or the deadline.
bool read_exactly(int fd, std::string_view expected, Clock::time_point deadline, int wake_fd = -1) {
  std::string got;
  while (got.size() < expected.size()) {
    if (!wait_ready(fd, POLLIN, deadline, wake_fd)) return false;
    char buf[16];
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, expected.size() - got.size()), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    if (!expected.starts_with(got)) return false;
  }
  return true;
}

bool write_all(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The process at the other end runs as this user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid();
}

int open_folder(const fs::path& folder) { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

InstanceDoor::InstanceDoor(const fs::path& folder) {
  process::UniqueFd dir(open_folder(folder));
  if (dir.get() < 0) fail("cannot open " + folder.string());
  // Only the holder of the profile's lock gets here: a socket file already there is a killed run's.
  struct stat st {};
  if (::fstatat(dir.get(), kInstanceDoorFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
    ::unlinkat(dir.get(), kInstanceDoorFile, 0);
  process::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) fail("cannot make a socket");
  const sockaddr_un addr = address_in(folder, dir.get(), kInstanceDoorFile);
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) fail("cannot bind " + (folder / kInstanceDoorFile).string());
  // Owner only, before anyone can connect (nothing is accepted before listen()).
  if (::fchmodat(dir.get(), kInstanceDoorFile, 0600, 0) != 0 || ::fstatat(dir.get(), kInstanceDoorFile, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISSOCK(st.st_mode)) {
    const int err = errno;
    ::unlinkat(dir.get(), kInstanceDoorFile, 0);
    errno = err ? err : EEXIST;
    fail("cannot restrict " + (folder / kInstanceDoorFile).string());
  }
  if (::listen(sock.get(), 8) != 0) {
    const int err = errno;
    ::unlinkat(dir.get(), kInstanceDoorFile, 0);
    errno = err;
    fail("cannot listen on " + (folder / kInstanceDoorFile).string());
  }
  process::UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) {
    const int err = errno;
    ::unlinkat(dir.get(), kInstanceDoorFile, 0);
    errno = err;
    fail("cannot make an eventfd");
  }
  inode_ = st.st_ino;
  listen_fd_ = sock.release();
  wake_fd_ = wake.release();
  folder_fd_ = dir.release();
}

InstanceDoor::~InstanceDoor() {
  close();
  for (int fd : {listen_fd_, wake_fd_, folder_fd_})
    if (fd >= 0) ::close(fd);
}

void InstanceDoor::serve(const std::function<void()>& on_show) {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int rc = ::poll(p, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || p[1].revents) return;
    process::UniqueFd conn(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (conn.get() < 0) continue;
    if (!same_user(conn.get())) continue;
    const auto deadline = Clock::now() + kRequestLimit;
    if (!read_exactly(conn.get(), kShowRequest, deadline, wake_fd_)) continue;
    on_show();
    write_all(conn.get(), kShownAnswer, deadline);
  }
}

void InstanceDoor::close() noexcept {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  // The file goes only while it is still the one this door made.
  struct stat st {};
  if (inode_ && ::fstatat(folder_fd_, kInstanceDoorFile, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == inode_ && S_ISSOCK(st.st_mode))
    ::unlinkat(folder_fd_, kInstanceDoorFile, 0);
  inode_ = 0;
}

bool ask_running_instance_to_show(const fs::path& folder, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  process::UniqueFd dir(open_folder(folder));
  if (dir.get() < 0) return false;
  // A socket file of this user, not a link.
  struct stat st {};
  if (::fstatat(dir.get(), kInstanceDoorFile, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  process::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) return false;
  const sockaddr_un addr = address_in(folder, dir.get(), kInstanceDoorFile);
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EAGAIN && errno != EINPROGRESS) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (!wait_ready(sock.get(), POLLOUT, deadline) || ::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  // The file may have been swapped since it was looked at: the listener itself must be this user's.
  return same_user(sock.get()) && write_all(sock.get(), kShowRequest, deadline) && read_exactly(sock.get(), kShownAnswer, deadline);
}

}  // namespace tavro::platform
