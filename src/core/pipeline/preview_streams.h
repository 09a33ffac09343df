// The live-preview stream registry as the pipeline uses it. The registry itself (the preview
// server, its sockets and the frame broadcast) belongs to the live-preview service; the pipeline
// only announces a stream, hands over FFmpeg's MJPEG output and, when FFmpeg never started, ends
// the stream it announced.
#pragma once

#include "platform/process/unique_fd.h"

#include <string>
#include <string_view>

namespace tavro::pipeline {

class PreviewStreams {
 public:
  virtual ~PreviewStreams() = default;
  // Makes the id the active preview stream and tells the interface. Throws std::exception whose
  // what() is the failure text; the run then fails with it.
  virtual void register_stream(const std::string& stream_id) = 0;
  // Takes FFmpeg's standard output: reads it on a thread of its own without pause (FFmpeg stalls
  // when the pipe is full), cuts it into JPEG frames and ends the stream when the pipe closes.
  virtual void attach_frames(const std::string& stream_id, process::UniqueFd mjpeg) = 0;
  // Ends a registered stream that never received its frames (FFmpeg could not be started).
  virtual void end_stream(const std::string& stream_id) = 0;
};

// The prefix, "-" and the current time in milliseconds since the Unix epoch.
std::string make_preview_stream_id(std::string_view prefix);

}  // namespace tavro::pipeline
