/*
 * Keeps one Unix socket to the local Discord client and speaks framed JSON over it. connect()
 * finds an endpoint, stores its descriptor and runs the handshake; after that send_command()
 * writes requests, with drain() before and after to take in whatever has arrived. Writing goes
 * through write_all(), waiting through wait_for(), and both work against an absolute deadline, so
 * retries never stretch a limit. The descriptor sits behind a mutex and the abort flag is atomic
 * because abort() comes from another thread; reader_ and peer_closed_ have no such guard and
 * belong to the thread using the client.
 */
#include "platform/discord_ipc/discord_ipc_client.h"

#include "platform/secure_random.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro::discord_ipc {

namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// Time left for poll(), never negative: poll() takes a negative timeout as "wait forever", so a
// deadline already passed must come out as 0.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline; false when it passed first.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // A signal ends poll() early with EINTR; the loop then computes the remaining time again, so
  // repeated signals cannot prolong the wait.
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    // An error or hang-up also counts as ready here, and the caller's next send or recv finds out
    // which it was.
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) throw IpcError("poll failed: " + os_error(errno));
  }
}

// A socket file of this user, not a link: in a shared folder such as /tmp another user may have
// put a listener of their own, or a link to one, under Discord's name.
bool own_socket_file(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, not its target, so a link fails the S_ISSOCK test even when it
  // leads to a socket. A missing file fails here too.
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// The process at the other end runs as this user.
bool own_peer(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel fills in these credentials, so the peer has no say in the uid compared here.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid();
}

std::string nonce() {
  // Cuts the text at 8, 12, 16 and 20, so 32 hex digits come out grouped 8-4-4-4-12, the usual
  // UUID look.
  std::string h = platform::random_hex(16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace

DiscordIpcClient::DiscordIpcClient(std::string application_id, ClientLimits limits, std::vector<std::string> endpoints)
    : application_id_(std::move(application_id)), limits_(limits), endpoints_(std::move(endpoints)) {
  // The empty text needs its own test: find_first_not_of finds nothing wrong in it and would let
  // it pass.
  if (application_id_.empty() || application_id_.find_first_not_of("0123456789") != std::string::npos)
    throw IpcError("the application id \"" + application_id_ + "\" is not a decimal number");
}

DiscordIpcClient::~DiscordIpcClient() { reset_fd(); }

int DiscordIpcClient::fd() const {
  std::lock_guard lock(fd_mutex_);
  return fd_;
}

// Closing and storing -1 happen under one lock, so abort() can never shut down a descriptor number
// that the system has since given to something else. Calling it with nothing open is harmless.
void DiscordIpcClient::reset_fd() noexcept {
  std::lock_guard lock(fd_mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Tells what was known at the last read: a peer that left since then shows only after drain() has
// met the end of the stream.
bool DiscordIpcClient::connected() const { return fd() >= 0 && !peer_closed_ && !aborted_.load(); }

void DiscordIpcClient::abort() noexcept {
  // The flag is set before the lock is taken, and connect() stores the descriptor before it tests
  // the flag. Whichever comes first, one of the two sees the other and shuts the socket down.
  // Nothing clears the flag, so an aborted client stays unusable.
  aborted_.store(true);
  std::lock_guard lock(fd_mutex_);
  // Wakes a poll on the descriptor in the thread that uses the client; that thread closes it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Returns a connected descriptor that the caller then owns. A candidate that does not fit is
// passed over for the next one, while a failing socket() ends the search at once. The deadline is
// shared by all candidates.
int DiscordIpcClient::open_endpoint(Clock::time_point deadline) {
  for (const auto& path : endpoints_) {
    if (aborted_.load()) break;
    sockaddr_un addr{};
    // The path must fit together with its closing zero byte: with a sun_path of 108 bytes, 107
    // characters pass and 108 are skipped.
    if (path.size() >= sizeof(addr.sun_path)) continue;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (!own_socket_file(path)) continue;
    // Non-blocking, so that any waiting is done in wait_for(), where the deadline applies.
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) throw IpcError("socket failed: " + os_error(errno));
    bool opened = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (!opened && (errno == EAGAIN || errno == EINPROGRESS)) {
      // A listener with a full backlog: wait for it within the limit.
      int err = 0;
      socklen_t len = sizeof(err);
      opened = wait_for(s, POLLOUT, deadline) && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    // The file may have been swapped since it was looked at: the peer itself must be this user's.
    if (opened && own_peer(s)) return s;
    ::close(s);
  }
  throw IpcError(kNoEndpointText);
}

void DiscordIpcClient::connect() {
  // An open descriptor makes this a no-op, even when the peer has already closed its end; close()
  // has to come first to get a new connection.
  if (fd() >= 0) return;
  // One deadline for both steps: time spent opening the endpoint is taken off the time left for
  // the handshake.
  const auto deadline = Clock::now() + limits_.handshake;
  int s = open_endpoint(deadline);
  {
    std::lock_guard lock(fd_mutex_);
    fd_ = s;
    if (aborted_.load()) ::shutdown(fd_, SHUT_RDWR);
  }
  peer_closed_ = false;
  // Half a frame left over from an earlier connection would otherwise be read as the start of the
  // new stream.
  reader_ = FrameReader{};
  try {
    handshake(deadline);
  } catch (...) {
    // Without this a failed handshake would leave fd_ set, and the next connect() would return as
    // if all were well.
    reset_fd();
    throw;
  }
}

void DiscordIpcClient::handshake(Clock::time_point deadline) {
  nlohmann::json hello{{"v", 1}, {"client_id", application_id_}};
  write_all(encode_frame(Opcode::Handshake, hello.dump()), deadline);
  for (;;) {
    // Each pass reads against the same deadline, so a peer that keeps sending pings cannot hold
    // the handshake open.
    Frame f = read_frame(deadline);
    if (f.op == Opcode::Ping) {
      write_all(encode_frame(Opcode::Pong, f.body), deadline);
      continue;
    }
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object, so
    // the is_object() tests below cover it as well.
    auto body = nlohmann::json::parse(f.body, nullptr, false);
    if (f.op == Opcode::Close) {
      std::string message = body.is_object() && body.contains("message") && body["message"].is_string()
                                ? body["message"].get<std::string>()
                                : std::string("no reason given");
      // dump() takes a code of any JSON type: the number 4000 becomes "4000", while a string keeps
      // its quotes.
      std::string code = body.is_object() && body.contains("code") ? body["code"].dump() : std::string("none");
      throw IpcError("Discord refused the handshake: " + message + " (code " + code + ")");
    }
    // value() gives null when "evt" is absent, so body["evt"] is only reached once it is known to
    // be a string.
    if (f.op == Opcode::Frame && body.is_object() && body.value("evt", nlohmann::json()).is_string() &&
        body["evt"] == "READY")
      return;
    throw IpcError("unexpected handshake reply from Discord");
  }
}

void DiscordIpcClient::write_all(const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (aborted_.load()) throw IpcError("the IPC connection was aborted");
    int s = fd();
    if (s < 0) throw IpcError("not connected");
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE, which
    // by default ends the process.
    ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A send may take only part: of 100 bytes it may accept 60, and the next pass offers the 40
      // from offset 60.
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(s, POLLOUT, deadline)) throw IpcError("timed out writing to the Discord IPC socket");
      continue;
    }
    // The shutdown done by abort() makes send fail like a lost peer, so the flag decides which
    // cause is reported.
    throw IpcError(aborted_.load() ? std::string("the IPC connection was aborted") : os_error(errno));
  }
}

Frame DiscordIpcClient::read_frame(Clock::time_point deadline) {
  for (;;) {
    // Buffered frames come first: one recv can bring several, and waiting on the socket for a
    // frame already here could run into the deadline.
    if (auto f = reader_.next()) return *f;
    if (aborted_.load()) throw IpcError("the IPC connection was aborted");
    int s = fd();
    if (s < 0) throw IpcError("not connected");
    if (!wait_for(s, POLLIN, deadline)) throw IpcError("Discord did not answer within " +
                                                       std::to_string(limits_.handshake.count()) + " ms");
    char buf[4096];
    ssize_t n = ::recv(s, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      reader_.feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // After abort() recv returns 0 just as when Discord closes, so the flag is tested before the
    // blame is given.
    if (aborted_.load()) throw IpcError("the IPC connection was aborted");
    throw IpcError(n == 0 ? std::string("Discord closed the IPC connection") : os_error(errno));
  }
}

void DiscordIpcClient::drain() {
  int s = fd();
  if (s < 0) return;
  for (;;) {
    char buf[4096];
    ssize_t n = ::recv(s, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      reader_.feed(buf, static_cast<std::size_t>(n));
      continue;
    }
    // Other results, such as EAGAIN when nothing more is waiting, just end the reading.
    if (n == 0) peer_closed_ = true;
    break;
  }
  try {
    // Runs even after the end of the stream, since whole frames may still be buffered. Frames
    // other than Ping and Close, replies to commands among them, are dropped unread.
    while (auto f = reader_.next()) {
      if (f->op == Opcode::Ping) write_all(encode_frame(Opcode::Pong, f->body), Clock::now() + limits_.write);
      if (f->op == Opcode::Close) peer_closed_ = true;
    }
  } catch (const std::runtime_error&) {
    peer_closed_ = true;  // a broken stream: the next write reports it
  }
}

void DiscordIpcClient::send_command(const nlohmann::json& args) {
  if (fd() < 0) throw IpcError("not connected");
  // Answers waiting pings and clears old replies before the write; the second drain() takes what
  // has come by then, without waiting for this request's own reply.
  drain();
  nlohmann::json request{{"cmd", "SET_ACTIVITY"}, {"args", args}, {"nonce", nonce()}};
  write_all(encode_frame(Opcode::Frame, request.dump()), Clock::now() + limits_.write);
  drain();
}

void DiscordIpcClient::set_activity(const nlohmann::json& activity) {
  send_command(nlohmann::json{{"pid", static_cast<long>(::getpid())}, {"activity", activity}});
}

// The same command as set_activity(), but with no "activity" key at all.
void DiscordIpcClient::clear_activity() { send_command(nlohmann::json{{"pid", static_cast<long>(::getpid())}}); }

void DiscordIpcClient::close() noexcept {
  // The goodbye is a courtesy: it is skipped after an abort, where write_all() would throw at
  // once, and its failure is swallowed. The descriptor is released either way.
  if (fd() >= 0 && !aborted_.load()) {
    try {
      write_all(encode_frame(Opcode::Close, "{}"), Clock::now() + limits_.write);
    } catch (const std::exception&) {
    }
  }
  reset_fd();
}

}  // namespace tavro::discord_ipc
