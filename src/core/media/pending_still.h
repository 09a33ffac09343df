// A still of a video that is still being made. FFmpeg starts at once and waits on its input; the
// video's bytes go in once the file is finished. Its start-up (mostly loading its libraries, tens
// of milliseconds) then runs beside the work that makes the video instead of after it. The video
// must be readable front to back: a fragmented MP4, or one with its index at the front
// (`-movflags +faststart`).
#pragma once

#include "core/media/media_host.h"

#include "platform/process/run_to_completion.h"
#include "platform/process/unique_fd.h"

#include <future>
#include <optional>
#include <string>

namespace tavro::media {

class PendingStill {
 public:
  // Starts FFmpeg for the frame at `timestamp` seconds, written as "frame_<id>.jpg" into the
  // preview folder. Throws MediaError when that folder cannot be made.
  PendingStill(const MediaHost* app, double timestamp);
  // Unless taken, FFmpeg's input closes empty and this waits for it to end.
  ~PendingStill();
  PendingStill(const PendingStill&) = delete;
  PendingStill& operator=(const PendingStill&) = delete;

  // Feeds `video` and waits for FFmpeg: the still's path, or nothing when no still came out (the
  // time lies past the video's last frame, the file is not readable front to back, FFmpeg failed
  // or could not start). The same frame as extract_preview_frame() takes from the file.
  std::optional<std::string> take(const std::string& video);

 private:
  std::string output_;
  process::UniqueFd input_;
  std::future<process::ChildOutput> done_;
};

}  // namespace tavro::media
