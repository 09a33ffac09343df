/*
 * Carries a live preview from an FFmpeg pipe to the interface and the sockets. Registering a
 * stream sets up the channel and server on first use, marks the id active and announces it; a
 * reader thread then cuts the pipe's bytes into numbered frames for the channel and ends the
 * stream when the pipe closes. The state sits in a Core that the service shares with its reader
 * threads, so a reader can outlive the service. No mutex of Core is held while events or messages
 * go out.
 */
#include "core/preview/preview_service.h"

#include "net/loopback_listener.h"
#include "core/preview/mjpeg_frame_cutter.h"
#include "core/preview/preview_server.h"
#include "base/runtime/async_runtime.h"
#include "platform/secure_random.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>

namespace tavro::preview {


namespace {

using Json = nlohmann::ordered_json;

// A listener that throws must not cut short the stream's bookkeeping or escape from a reader
// thread, so its exception ends here.
void emit_quietly(const PreviewHost& host, const std::string& name, const Json& payload) {
  try {
    host.events.emit(name, payload);
  } catch (...) {
  }
}

Json stream_payload(const std::string& stream_id) {
  Json p;
  p["streamId"] = stream_id;
  return p;
}

}  // namespace

struct PreviewService::Core {
  boost::asio::io_context& io;
  PreviewServiceOptions options;

  std::once_flag init_once;
  std::shared_ptr<PreviewChannel> channel;  // set once by init
  std::unique_ptr<PreviewServer> server;
  std::atomic<unsigned short> bound_port{0};
  std::optional<std::string> unavailable;  // under live_mutex; written once, by init
  // Made once per run; the page learns it with the socket's address.
  const std::string token = platform::random_hex(24);

  mutable std::shared_mutex active_mutex;
  std::optional<std::string> active;

  std::mutex live_mutex;
  std::set<std::string> live_ids;

  std::mutex readers_mutex;
  std::condition_variable readers_cv;
  // Counts a reader from before its thread starts until after its stream has ended.
  std::size_t readers = 0;

  Core(boost::asio::io_context& io_, PreviewServiceOptions o) : io(io_), options(o) {}

  std::shared_ptr<PreviewChannel> channel_if_ready() {
    std::lock_guard lock(live_mutex);
    return channel;
  }

  void init(const PreviewHost& host) {
    // Concurrent first callers wait here until the winner is done, so once init returns the
    // channel exists and the outcome of the bind is known.
    std::call_once(init_once, [&] {
      auto ch = std::make_shared<PreviewChannel>(options.channel_capacity, options.channel_max_bytes);
      {
        std::lock_guard lock(live_mutex);
        channel = ch;
      }
      PreviewHost log_host = host;
      PreviewServerOptions server_options;
      server_options.max_connections = options.max_connections;
      server_options.max_waiting_connections = options.max_waiting_connections;
      server_options.handshake_timeout = options.handshake_timeout;
      // origins is a reference member, so this is the address of the application's own object, not
      // of something in the local copy; that object must outlive the server.
      server_options.origins = &log_host.origins;
      server_options.token = token;
      server = std::make_unique<PreviewServer>(
          io, ch, [log_host](const std::string& line) { emit_quietly(log_host, "ffmpeg-log", line); }, server_options);
      if (server->start(options.port)) {
        bound_port = server->port();
      } else {
        const std::string where = "the preview port 127.0.0.1:" + std::to_string(options.port);
        const std::string& error = server->bind_error();
        std::lock_guard lock(live_mutex);
        unavailable = error == "Address already in use" ? where + " is in use by another program"
                                                        : where + " cannot be opened: " + error;
      }
    });
  }

  void end_stream(const PreviewHost& host, const std::string& stream_id) {
    {
      std::unique_lock lock(active_mutex);
      // A newer stream may have taken over meanwhile: if "b" is active when "a" ends, "b" stays
      // active.
      if (active && *active == stream_id) active.reset();
    }
    {
      std::lock_guard lock(live_mutex);
      live_ids.erase(stream_id);
    }
    emit_quietly(host, "preview-stream-ended", stream_payload(stream_id));
    if (auto ch = channel_if_ready()) ch->send(stream_ended_message(stream_id));
  }
};

namespace {

void read_preview_frames(const std::shared_ptr<PreviewService::Core>& core, const PreviewHost& host,
                         const std::string& stream_id, process::UniqueFd fd) {
  std::uint64_t counter = 0;
  // Fetched once. Without init it is null, and the loop below still drains the pipe so that FFmpeg
  // does not block on a full one.
  auto channel = core->channel_if_ready();
  MjpegFrameCutter cutter(
      [&](std::string_view jpeg) {
        // Counts before sending, so the first frame is 1 and a frame that cannot be sent leaves a
        // gap in the numbers.
        ++counter;
        if (!channel) return;
        try {
          channel->send(frame_message(stream_id, counter, jpeg));
        } catch (const std::exception&) {
          // An id too long for the packet: the frame reaches no socket.
        }
      },
      core->options.max_frame_bytes);
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal only interrupts the read; end of file and other errors both end the stream.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    cutter.feed(buffer, static_cast<std::size_t>(n));
  }
  fd.reset();
  core->end_stream(host, stream_id);
}

}  // namespace

PreviewService::PreviewService(boost::asio::io_context& io, PreviewServiceOptions options)
    : core_(std::make_shared<Core>(io, options)) {}

PreviewService::~PreviewService() {
  // Reader threads may still hold the Core, so letting go of it would not by itself stop the
  // server here.
  if (core_->server) core_->server->stop();
}

void PreviewService::init(const PreviewHost& host) { core_->init(host); }

void PreviewService::register_stream(const PreviewHost& host, const std::string& stream_id) {
  // Must come first: ws_url needs the bound port when the option is 0, and the announcement needs
  // the channel.
  init(host);
  {
    std::unique_lock lock(core_->active_mutex);
    core_->active = stream_id;
  }
  emit_quietly(host, "ffmpeg-log", "[tavro] Registering preview stream: " + stream_id);
  Json requested;
  requested["streamId"] = stream_id;
  requested["wsUrl"] = ws_url();
  emit_quietly(host, "preview-stream-requested", requested);
  emit_quietly(host, "preview-stream-started", stream_payload(stream_id));
  if (auto ch = core_->channel_if_ready()) ch->send(stream_started_message(stream_id));
}

std::optional<std::string> PreviewService::active_stream() const {
  std::shared_lock lock(core_->active_mutex);
  return core_->active;
}

void PreviewService::end_stream(const PreviewHost& host, const std::string& stream_id) {
  core_->end_stream(host, stream_id);
}

void PreviewService::spawn_frame_reader(const PreviewHost& host, const std::string& stream_id,
                                        process::UniqueFd mjpeg) {
  {
    std::lock_guard lock(core_->readers_mutex);
    // Counted before the thread exists; counted inside it, wait_for_readers could see 0 while a
    // reader is still starting.
    ++core_->readers;
  }
  auto core = core_;
  auto done = [core] {
    std::lock_guard lock(core->readers_mutex);
    --core->readers;
    core->readers_cv.notify_all();
  };
  try {
    // The lambda holds the descriptor through a shared_ptr and so stays copyable, while the pipe
    // keeps a single owner.
    auto fd = std::make_shared<process::UniqueFd>(std::move(mjpeg));
    host.runtime.start_thread("preview-frames", [core, host, stream_id, fd, done] {
      read_preview_frames(core, host, stream_id, std::move(*fd));
      done();
    });
  } catch (const std::system_error&) {
    done();
    // Without a reader the stream would stay registered with no frames and no end.
    core_->end_stream(host, stream_id);
    throw;
  }
}

std::string PreviewService::claim_stream_id(const std::string& wanted) {
  std::lock_guard lock(core_->live_mutex);
  std::string id = wanted;
  // With "cam" and "cam-2" live, n = 2 is taken and n = 3 gives "cam-3". Search and insert share
  // one lock, so two callers cannot get the same id.
  for (unsigned n = 2; core_->live_ids.count(id); ++n) id = wanted + "-" + std::to_string(n);
  core_->live_ids.insert(id);
  return id;
}

std::string PreviewService::ws_url() const {
  // A configured port is given even if the bind failed; with port 0 the address shows 0 until the
  // server is bound.
  unsigned short port = core_->options.port ? core_->options.port : core_->bound_port.load();
  return "ws://127.0.0.1:" + std::to_string(port) + "/?token=" + core_->token;
}

unsigned short PreviewService::bound_port() const { return core_->bound_port.load(); }

std::optional<std::string> PreviewService::unavailable_reason() const {
  std::lock_guard lock(core_->live_mutex);
  return core_->unavailable;
}

bool PreviewService::wait_for_readers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(core_->readers_mutex);
  return core_->readers_cv.wait_for(lock, timeout, [&] { return core_->readers == 0; });
}

std::shared_ptr<PreviewChannel> PreviewService::channel() const { return core_->channel_if_ready(); }

}  // namespace tavro::preview
