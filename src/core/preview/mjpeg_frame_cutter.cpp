/*
 * Splits a byte stream into JPEG pictures with one state flag, in_frame_. Outside a picture, feed
 * compares each byte with previous_ to find the start; inside one, it collects bytes in frame_
 * until the end marker completes it or the size bound drops it. The state survives between calls,
 * so reads may be cut anywhere.
 */
#include "core/preview/mjpeg_frame_cutter.h"

namespace tavro::preview {

MjpegFrameCutter::MjpegFrameCutter(OnFrame on_frame, std::size_t max_frame_bytes)
    : on_frame_(std::move(on_frame)), max_frame_bytes_(max_frame_bytes) {}

void MjpegFrameCutter::feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (!in_frame_) {
      if (have_previous_ && previous_ == 0xFF && byte == 0xD8) {
        frame_.assign("\xFF\xD8", 2);
        in_frame_ = true;
      }
    } else {
      // Take the run up to the next possible end marker in one append.
      std::size_t j = i;
      while (j < size && static_cast<unsigned char>(data[j]) != 0xD9) ++j;
      if (j > i) {
        frame_.append(data + i, j - i);
        // Steps back one so that the loop's increment lands on the D9 at j, or ends the loop.
        i = j - 1;
        previous_ = static_cast<unsigned char>(data[i]);
        have_previous_ = true;
        if (frame_.size() > max_frame_bytes_) {
          ++oversized_;
          frame_.clear();
          in_frame_ = false;
        }
        continue;
      }
      frame_.push_back(static_cast<char>(byte));
      if (frame_.size() >= 2 && static_cast<unsigned char>(frame_[frame_.size() - 2]) == 0xFF) {
        if (frame_.size() >= kMinFrameBytes) {
          ++frames_;
          // The callback gets a view of frame_, valid only until the clear below.
          on_frame_(frame_);
        }
        frame_.clear();  // keeps its storage for the next picture
        in_frame_ = false;
      } else if (frame_.size() > max_frame_bytes_) {
        ++oversized_;
        frame_.clear();
        in_frame_ = false;
      }
    }
    previous_ = byte;
    have_previous_ = true;
  }
}

}  // namespace tavro::preview
