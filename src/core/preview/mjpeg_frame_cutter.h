// Cuts FFmpeg's Motion-JPEG output into pictures by marker pairs: a picture starts at FF D8 and
// ends at the next FF D9 (an FF D8 inside a picture does not start another). Markers split between
// two reads are found. Pictures of 100 bytes or less are dropped; a picture that grows past the
// size bound is dropped and the cutter waits for the next FF D8.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavro::preview {

class MjpegFrameCutter {
 public:
  static constexpr std::size_t kMinFrameBytes = 101;
  static constexpr std::size_t kDefaultMaxFrameBytes = 16u << 20;

  using OnFrame = std::function<void(std::string_view jpeg)>;

  explicit MjpegFrameCutter(OnFrame on_frame, std::size_t max_frame_bytes = kDefaultMaxFrameBytes);

  void feed(const char* data, std::size_t size);
  void feed(std::string_view data) { feed(data.data(), data.size()); }

  // Pictures handed on so far.
  std::size_t frames() const { return frames_; }
  // Pictures dropped because they grew past the bound.
  std::size_t oversized() const { return oversized_; }

 private:
  OnFrame on_frame_;
  std::size_t max_frame_bytes_;
  std::string frame_;
  bool in_frame_ = false;
  unsigned char previous_ = 0;
  bool have_previous_ = false;
  std::size_t frames_ = 0;
  std::size_t oversized_ = 0;
};

}  // namespace tavro::preview
