/*
 * Each of the two calls stores its half under the mutex, and the one that completes the pair
 * receives the line and logs it after the lock is released.
 */
#include "core/pipeline/frame_total_note.h"

namespace tavro::pipeline {

std::string frame_total_line(std::uint64_t frames) {
  return "{\"type\":\"progress\",\"frame\":0,\"total\":" + std::to_string(frames) + "}";
}

void FrameTotalNote::input_known(const std::optional<InputVideoFrames>& input) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    input_known_ = true;
    input_ = input;
    line = line_locked();
  }
  if (!line.empty() && log_) log_(line);
}

void FrameTotalNote::header_known(const Y4mHeader& header) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    header_ = header;
    line = line_locked();
  }
  if (!line.empty() && log_) log_(line);
}

std::string FrameTotalNote::line_locked() {
  if (told_ || !input_known_ || !header_) return {};
  // Set before the input is examined, so an input without a usable frame count settles the matter
  // too, and later calls log nothing.
  told_ = true;
  if (!input_ || input_->frames == 0) return {};
  const std::uint64_t frames = expected_output_frames(*input_, *header_);
  return frames > 0 ? frame_total_line(frames) : std::string();
}

}  // namespace tavro::pipeline
