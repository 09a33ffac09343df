// The live-preview service of the process: the preview channel, the id of the active stream, the
// registration and end of streams with the events that tell the interface, the frame readers that
// cut FFmpeg's Motion-JPEG output into frames, and the preview socket server on 127.0.0.1.
//
// Events: "preview-stream-requested" {"streamId","wsUrl"}, "preview-stream-started" {"streamId"},
// "preview-stream-ended" {"streamId"}, and "ffmpeg-log" lines that begin "[tavro] ".
#pragma once

#include "core/preview/preview_channel.h"
#include "platform/process/unique_fd.h"
#include "base/runtime/async_runtime.h"
#include "base/runtime/event_bus.h"
#include "net/loopback_listener.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace tavro::preview {

inline constexpr unsigned short kDefaultPreviewPort = 9877;

// What the preview needs of the application: its events, the origins its socket admits and the
// runtime that starts its frame readers.
struct PreviewHost {
  runtime::EventBus& events;
  net::AppOrigins& origins;
  runtime::AsyncRuntime& runtime;
};

struct PreviewServiceOptions {
  unsigned short port = kDefaultPreviewPort;  // 0 picks a free port (tests)
  std::size_t channel_capacity = PreviewChannel::kDefaultCapacity;
  std::size_t channel_max_bytes = PreviewChannel::kDefaultMaxBytes;
  std::size_t max_frame_bytes = 16u << 20;
  std::size_t max_connections = 32;
  // Connections in their handshake that may wait at once; one more pushes out the oldest.
  std::size_t max_waiting_connections = 4;
  std::chrono::milliseconds handshake_timeout{5000};
};

class PreviewService {
 public:
  PreviewService(boost::asio::io_context& io, PreviewServiceOptions options);
  // Closes the server; frame readers still running keep what they need.
  ~PreviewService();
  PreviewService(const PreviewService&) = delete;
  PreviewService& operator=(const PreviewService&) = delete;

  // The first call creates the channel and starts the socket server; a failed bind is reported as
  // an "ffmpeg-log" line and the service goes on without a socket. Later calls do nothing.
  void init(const PreviewHost& host);
  // Makes the id the active stream, tells the interface and announces it on the channel.
  void register_stream(const PreviewHost& host, const std::string& stream_id);
  std::optional<std::string> active_stream() const;
  // Clears the active id when it is this one; tells the interface and the sockets either way.
  void end_stream(const PreviewHost& host, const std::string& stream_id);
  // Reads FFmpeg's output on a thread of its own until it closes, then ends the stream. Throws
  // std::system_error when the thread cannot be started (the stream is ended first).
  void spawn_frame_reader(const PreviewHost& host, const std::string& stream_id, process::UniqueFd mjpeg);

  // A stream id not held by a live stream: the id itself, or the id followed by "-2", "-3" ...
  // The id is held until end_stream.
  std::string claim_stream_id(const std::string& wanted);

  // "ws://127.0.0.1:" and the configured port (the bound one when the port was left to the system),
  // then "/?token=" and the run's token, which the socket server requires of every connection.
  std::string ws_url() const;
  // The port the server listens on, or 0 before init and after a failed bind.
  unsigned short bound_port() const;
  // Why there is no live preview after init: "the preview port 127.0.0.1:PORT is in use by another
  // program" or "the preview port 127.0.0.1:PORT cannot be opened: ERROR"; nothing while it runs.
  std::optional<std::string> unavailable_reason() const;
  // Waits until no frame reader runs; false on time-out.
  bool wait_for_readers(std::chrono::milliseconds timeout);
  std::shared_ptr<PreviewChannel> channel() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tavro::preview
