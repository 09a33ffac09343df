#include "core/pipeline/y4m_pump.h"

#include "core/pipeline/y4m_sync.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace tavro::pipeline {

namespace {

// Raises a pipe's capacity as far as the system allows (up to `bytes`).
void enlarge_pipe(int fd, int bytes) {
  for (int size = bytes; size >= 65536; size /= 2)
    if (::fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
}

// Writes everything; false when FFmpeg's input is gone or the pump was cancelled.
bool write_all(int fd, std::string_view data, const CancelSignal& cancel, PumpResult& result) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      result.bytes_forwarded += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      WaitResult w = wait_fd(fd, POLLOUT, cancel);
      if (w == WaitResult::Ready) continue;
      result.end = w == WaitResult::Cancelled ? PumpEnd::Cancelled : PumpEnd::SinkClosed;
      return false;
    }
    result.end = PumpEnd::SinkClosed;
    return false;
  }
  return true;
}

// Reads what is there; 0 at the end of the stream, -1 on failure or cancellation.
ssize_t read_some(int fd, char* buf, std::size_t size, const CancelSignal& cancel, PumpResult& result) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) {
      if (n == 0) result.end = PumpEnd::SourceEnded;
      return n;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      WaitResult w = wait_fd(fd, POLLIN, cancel);
      if (w == WaitResult::Ready) continue;
      result.end = w == WaitResult::Cancelled ? PumpEnd::Cancelled : PumpEnd::SourceEnded;
      return -1;
    }
    result.end = PumpEnd::SourceEnded;
    return -1;
  }
}

// Copies the rest of the stream with read and write (where splice cannot be used).
void copy_rest(int in, int out, const CancelSignal& cancel, PumpResult& result) {
  std::vector<char> buf(kPipeChunkBytes);
  for (;;) {
    ssize_t n = read_some(in, buf.data(), buf.size(), cancel, result);
    if (n <= 0) return;
    if (!write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(n)), cancel, result)) return;
  }
}

// The signal that wakes a cancelled pump out of a blocking move. Its handler does nothing and is
// installed without SA_RESTART, so that the move returns (EINTR, or what it moved so far) and the
// pump sees the cancel.
int wake_signal() { return SIGRTMIN + 3; }

void install_wake_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(wake_signal(), &action, nullptr);
  });
}

void set_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Moves the rest of the stream from pipe to pipe inside the kernel, each move waiting there for
// data on VSPipe's side and room on FFmpeg's: one call for each block, without a wait of its own
// before it or a move that finds nothing to do.
void splice_rest(int in, int out, const CancelSignal& cancel, PumpResult& result) {
  // The wake signal reaches this thread only while it moves frames: what it does before and after
  // (the header, the log) is not interrupted.
  struct WakeUnblocked {
    sigset_t set;
    WakeUnblocked() {
      sigemptyset(&set);
      sigaddset(&set, wake_signal());
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    ~WakeUnblocked() { pthread_sigmask(SIG_BLOCK, &set, nullptr); }
  } unblocked;
  set_blocking(in);
  set_blocking(out);
  for (;;) {
    if (cancel.triggered()) {
      result.end = PumpEnd::Cancelled;
      return;
    }
    ssize_t n = ::splice(in, nullptr, out, nullptr, kPumpPipeBytes, SPLICE_F_MOVE);
    if (n > 0) {
      result.bytes_forwarded += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) {
      result.end = PumpEnd::SourceEnded;
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EINVAL) break;  // not two pipes: copy instead
    result.end = errno == EPIPE ? PumpEnd::SinkClosed : PumpEnd::SourceEnded;
    return;
  }
  set_nonblocking(in);
  set_nonblocking(out);
  copy_rest(in, out, cancel, result);
}

}  // namespace

PumpResult pump_y4m_to_ffmpeg(process::UniqueFd vspipe_stdout, process::UniqueFd ffmpeg_stdin,
                              const std::function<void(const std::string&)>& log, const CancelSignal& cancel,
                              const OnY4mHeader& on_header) {
  // A write to a FFmpeg that has gone must fail with EPIPE, not end the process.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

  const int in = vspipe_stdout.get(), out = ffmpeg_stdin.get();
  set_nonblocking(in);
  set_nonblocking(out);
  enlarge_pipe(in, kPumpPipeBytes);
  enlarge_pipe(out, kPumpPipeBytes);

  PumpResult result;
  Y4mSync sync([&](std::string_view bytes) { return write_all(out, bytes, cancel, result); }, log);
  std::vector<char> buf(kPipeChunkBytes);
  while (sync.state() == Y4mSync::State::Syncing) {
    ssize_t n = read_some(in, buf.data(), buf.size(), cancel, result);
    if (n <= 0) {
      if (result.end != PumpEnd::Cancelled) sync.end_of_stream();
      break;
    }
    sync.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  result.header = sync.header();
  result.header_bytes = sync.header_bytes();
  if (sync.state() == Y4mSync::State::Passthrough) {
    result.synced = true;
    if (on_header && result.header) on_header(*result.header);
    splice_rest(in, out, cancel, result);
  }
  // Closing both ends here: FFmpeg reads the end of its input, VSPipe's next write fails.
  ffmpeg_stdin.reset();
  vspipe_stdout.reset();
  if (result.synced && result.end == PumpEnd::SourceEnded && log) log(kFramesHandedOverLine);
  return result;
}

Y4mPumpThread::Y4mPumpThread(process::UniqueFd vspipe_stdout, process::UniqueFd ffmpeg_stdin,
                             std::function<void(const std::string&)> log, OnY4mHeader on_header) {
  install_wake_handler();
  thread_ = std::thread([this, in = std::move(vspipe_stdout), out = std::move(ffmpeg_stdin), log = std::move(log),
                         on_header = std::move(on_header)]() mutable {
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, wake_signal());
    pthread_sigmask(SIG_BLOCK, &wake, nullptr);
    PumpResult r = pump_y4m_to_ffmpeg(std::move(in), std::move(out), log, cancel_, on_header);
    std::lock_guard lock(done_mutex_);
    result_ = r;
    done_ = true;
    done_cv_.notify_all();
  });
}

Y4mPumpThread::~Y4mPumpThread() {
  if (thread_.joinable()) {
    cancel();
    join();
  }
}

void Y4mPumpThread::cancel() {
  cancel_.trigger();
  wake();
}

void Y4mPumpThread::wake() {
  if (thread_.joinable()) pthread_kill(thread_.native_handle(), wake_signal());
}

bool Y4mPumpThread::wait_for_end(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(done_mutex_);
  // A cancel that came just before the pump began a move reached it too early: it is repeated
  // until the pump has ended.
  while (!done_cv_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kWakeRepeat, deadline - std::chrono::steady_clock::now()),
                            [this] { return done_; })) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (cancel_.triggered()) wake();
  }
  return true;
}

PumpResult Y4mPumpThread::join() {
  if (!thread_.joinable()) return result_;
  while (!wait_for_end(kWakeRepeat)) {
  }
  thread_.join();
  return result_;
}

}  // namespace tavro::pipeline
