/*
 * Serves the browser's side of a sign-in with one poll loop over non-blocking sockets. The caller
 * gets a listening socket and its port from bind_oauth_listener, then moves both into
 * wait_for_oauth_callback. That loop accepts connections, lets each PendingConnection collect its
 * bytes, and hands the first line of a finished one to parse_callback_line. The result picks the
 * page sent back, and only a callback carrying the expected state ends the loop with a code. The
 * other ways out are AccountError exceptions, and the sockets close as the listener and the
 * pending list go out of scope.
 */
#include "core/accounts/oauth_listener.h"

#include "base/text/utf8.h"
#include "core/accounts/url_coding.h"
#include "core/accounts/account_error.h"
#include "platform/secure_random.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace tavro::accounts {

namespace {

using Clock = std::chrono::steady_clock;

// Caps one poll sleep, so the cancelled and withdrawn callbacks are asked again in time even when
// no socket stirs.
constexpr std::chrono::milliseconds kPollInterval{100};
// Tested after each read of up to 4096 bytes, so the kept text can pass it: 8191 bytes plus a full
// read gives 12287.
constexpr std::size_t kRequestReadLimit = 8192;
constexpr std::size_t kHeaderDrainLimit = 65536;
constexpr std::size_t kMaxPendingConnections = 64;

constexpr const char* kStyle =
    "body{font-family:system-ui;display:flex;align-items:center;justify-content:center;height:100vh;margin:0;"
    "background:#0f0f0f;color:#fff}.container{text-align:center;padding:2rem;max-width:720px}h1{color:#00ff88;"
    "margin-bottom:0.5rem}p{color:#aaa;margin-top:0;line-height:1.5}";

std::string os_error(int code) { return std::strerror(code); }

void write_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE; without it SIGPIPE would by
    // default end the whole process. A short send just moves the offset on.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away: the answer is abandoned
    sent += static_cast<std::size_t>(n);
  }
}

// The page has no Content-Length, so the browser learns where the body ends from the end of the
// stream. That is why the write side is shut down after the last byte, while the descriptor stays
// owned by its PendingConnection.
void answer(int fd, std::string_view status, std::string_view title, std::string_view message) {
  write_all(fd, oauth_page(status, title, message));
  ::shutdown(fd, SHUT_WR);
}

void answer_waiting(int fd) {
  answer(fd, "HTTP/1.1 400 Bad Request", "Waiting For OAuth Callback",
         "This callback is not valid yet. Please return to the sign-in window and try again.");
}

// One accepted connection, read while others are: its request line and the headers after it must
// arrive within its own time limit.
struct PendingConnection {
  process::UniqueFd fd;
  // Set once at accept and not moved by arriving bytes, so a peer that trickles its request is cut
  // off too.
  Clock::time_point limit;
  // Keeps everything received, so a line end or blank line split between two reads is still found.
  std::string data;
  // Empty until a line feed or the read limit is reached; a connection that is done without it is
  // closed unanswered.
  std::optional<std::string> line;
  bool done = false;

  // Reads what arrived. Done when the headers ended (or ran too long), the peer closed or failed;
  // the line is kept when there is one.
  void read_some() {
    char buffer[4096];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    // Readiness can be gone by the time of the read; the connection then stays pending for the
    // next round.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero is the peer's orderly close, a negative count a failure. A line kept earlier survives
    // and is still answered.
    if (n <= 0) {
      done = true;
      return;
    }
    data.append(buffer, static_cast<std::size_t>(n));
    if (!line) {
      const auto lf = data.find('\n');
      if (lf != std::string::npos) {
        line = data.substr(0, lf + 1);
      } else if (data.size() >= kRequestReadLimit) {
        line = data;  // an overlong line: answered as no callback
      }
    }
    // The blank line is accepted with CRLF or bare LF ends. The headers are read although nothing
    // uses them, because closing a TCP socket with unread input can reset the connection and lose
    // the page just sent.
    if (line && (data.find("\r\n\r\n") != std::string::npos || data.find("\n\n") != std::string::npos ||
                 data.size() > kHeaderDrainLimit))
      done = true;
  }
};

}  // namespace

// Title and message go into the markup as given, so they must already be valid HTML text in UTF-8.
std::string oauth_page(std::string_view status_line, std::string_view title, std::string_view message) {
  std::string out;
  out.append(status_line).append("\r\n");
  // The charset is named so that the browser shows the check mark of the success title as sent.
  out.append("Content-Type: text/html; charset=utf-8\r\n\r\n");
  out.append("<html><head><title>").append(title).append("</title><style>").append(kStyle);
  out.append("</style></head><body><div class='container'><h1>").append(title).append("</h1><p>").append(message);
  out.append("</p></div></body></html>");
  return out;
}

OAuthListener bind_oauth_listener(std::uint16_t first_port) {
  for (int i = 0; i < kCallbackPortCount; ++i) {
    // Held as int so that running past the last port is seen instead of wrapping to 0: a first
    // port of 65533 tries 65533, 65534 and 65535, then stops.
    const int port = first_port + i;
    if (port > 65535) break;
    // Non-blocking mode matters to the accept loop, which takes connections until EAGAIN; a
    // blocking socket would hang there and stop the cancel checks.
    process::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) continue;
    // Lets the port be bound again while connections of an earlier sign-in linger in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
    if (::listen(fd.get(), 16) != 0) continue;
    return OAuthListener{std::move(fd), static_cast<std::uint16_t>(port)};
  }
  throw AccountError("Failed to bind to any port (" + std::to_string(first_port) + "-" +
                     std::to_string(first_port + kCallbackPortCount - 1) +
                     "). Please make sure these ports are available.");
}

CallbackRequest parse_callback_line(std::string_view line) {
  // Starts as NotACallback, which each early return hands back. The state may be filled in even
  // then, so callers must look at the kind first.
  CallbackRequest out;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Covers the raw line only. Decoded values are checked again below, because "%FF" is plain ASCII
  // here but decodes to an invalid byte.
  if (!text::is_valid_utf8(line)) return out;
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > pos) words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  // Two words are enough: the HTTP version is not looked at.
  if (words.size() < 2 || words[0] != "GET") return out;
  const std::string_view target = words[1];
  const auto q = target.find('?');
  // Without a "?" q is npos and this takes the whole target.
  const std::string_view path = target.substr(0, q);
  if (path != "/auth/callback" && path != "/") return out;
  if (q == std::string_view::npos) return out;
  std::string_view query = target.substr(q + 1);
  std::optional<std::string> code;
  bool state_seen = false;
  // The first occurrence of each name wins: "code=a&code=b&state=s" gives the code "a". A first
  // state that is not valid UTF-8 still sets state_seen, so a later one cannot take its place.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!code && pair.rfind("code=", 0) == 0) code = percent_decode(pair.substr(5));
    if (!state_seen && pair.rfind("state=", 0) == 0) {
      state_seen = true;
      std::string decoded = percent_decode(pair.substr(6));
      if (text::is_valid_utf8(decoded)) out.state = std::move(decoded);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // An empty code ("code=") still counts as a callback; a missing or undecodable one does not.
  if (!code || !text::is_valid_utf8(*code)) return out;
  out.kind = CallbackRequest::Kind::Callback;
  out.code = std::move(*code);
  return out;
}

std::string wait_for_oauth_callback(OAuthListener listener, const std::string& expected_state, const CallbackWait& wait) {
  const auto deadline = Clock::now() + wait.timeout;
  const int lfd = listener.socket.get();
  // Connections are read side by side, each against its own time limit, so that silent ones (a
  // browser's preconnect, or another local process) cannot hold up the browser's callback. At most
  // kMaxPendingConnections wait at once; more stay in the listener's backlog until one is done.
  std::vector<PendingConnection> pending;
  while (true) {
    // Both callbacks are optional, hence the test before each call. They come before the deadline
    // test, so a cancel is reported as such even when time has also run out.
    if (wait.cancelled && wait.cancelled()) throw AccountError(kSignInCancelledText);
    if (wait.withdrawn && wait.withdrawn()) throw AccountError(kSignInWithdrawnText);
    auto now = Clock::now();
    if (now >= deadline) throw AccountError("Timed out waiting for OAuth callback.");
    auto wake = std::min(deadline, now + kPollInterval);
    // Entry i belongs to pending[i] and the listener, if present, comes last. The pending list
    // must therefore not change until the reads below are done.
    std::vector<pollfd> fds;
    for (const auto& c : pending) {
      fds.push_back(pollfd{c.fd.get(), POLLIN, 0});
      wake = std::min(wake, c.limit);
    }
    // A full list leaves the listener out of the poll; otherwise a waiting backlog would wake it
    // at once, again and again, with nothing to be accepted.
    const bool accepting = pending.size() < kMaxPendingConnections;
    if (accepting) fds.push_back(pollfd{lfd, POLLIN, 0});
    // A connection's limit may already have passed, which gives a negative step, and poll takes a
    // negative timeout as waiting forever.
    const auto step = std::max<Clock::duration>(wake - now, Clock::duration::zero());
    // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the moment arrives.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw AccountError("Failed to accept OAuth callback: " + os_error(errno));

    // Any event leads to a read, not just POLLIN, so that a hang-up or socket error is noticed by
    // recv and marks the connection done.
    for (std::size_t i = 0; i < pending.size(); ++i)
      if (fds[i].revents != 0) pending[i].read_some();
    // Limits are applied after the reads, so bytes from this round still count, and an expired
    // connection that has its line gets an answer.
    now = Clock::now();
    for (auto& c : pending)
      if (now >= c.limit) c.done = true;

    for (auto& c : pending) {
      if (!c.done) continue;
      if (!c.line) continue;  // a preconnect or a silent peer: dropped, the wait goes on
      const CallbackRequest request = parse_callback_line(*c.line);
      if (request.kind != CallbackRequest::Kind::Callback) {
        answer_waiting(c.fd.get());
        continue;
      }
      // A missing state is treated like a wrong one. The comparison takes constant time so that
      // its duration does not tell how much of a guess matched.
      if (request.state && platform::constant_time_equals(*request.state, expected_state)) {
        answer(c.fd.get(), "HTTP/1.1 200 OK", "\xE2\x9C\x93 Success!", "You can close this tab and return to Tavro.");
        return request.code;
      }
      answer(c.fd.get(), "HTTP/1.1 400 Bad Request", "OAuth State Mismatch",
             "Security validation failed. Please close this tab and retry sign-in from the app.");
    }
    // Removal waits until the answers are sent, because it closes the sockets and shifts the list.
    std::erase_if(pending, [](const PendingConnection& c) { return c.done; });

    // The order of the two tests matters: the last entry is the listener only when accepting is
    // true.
    if (!accepting || fds.back().revents == 0) continue;
    // One wake-up can stand for several queued connections, so they are taken until the queue is
    // empty or the list is full.
    while (pending.size() < kMaxPendingConnections) {
      process::UniqueFd conn(::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) {
        const int e = errno;
        // The queue is empty, the call was interrupted or the peer gave up before being accepted;
        // the next poll reports whatever is left. Other errors, such as running out of
        // descriptors, end the wait.
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) break;
        throw AccountError("Failed to accept OAuth callback: " + os_error(e));
      }
      pending.push_back(PendingConnection{std::move(conn), Clock::now() + wait.request_time_limit, {}, std::nullopt, false});
    }
  }
}

}  // namespace tavro::accounts
