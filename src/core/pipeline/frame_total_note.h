// The frames a run will write, told in the run's log as soon as both halves are known: the input's
// frames (read while the children start) and the engine's output rate (its Y4M header). The line
// has the engines' own progress form, so that whoever follows the log takes the total from it; an
// engine that counts its own output may follow with a total of its own.
#pragma once

#include "core/pipeline/expected_frames.h"
#include "core/pipeline/y4m_header.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tavro::pipeline {

// {"type":"progress","frame":0,"total":<frames>}
std::string frame_total_line(std::uint64_t frames);

// Told each half once, from any thread; logs the line once both are known and give a total.
class FrameTotalNote {
 public:
  explicit FrameTotalNote(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

  void input_known(const std::optional<InputVideoFrames>& input);
  void header_known(const Y4mHeader& header);

 private:
  // The line to log once both halves are in; empty otherwise, or when it was already given.
  std::string line_locked();

  std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  bool input_known_ = false;
  std::optional<InputVideoFrames> input_;
  std::optional<Y4mHeader> header_;
  bool told_ = false;
};

}  // namespace tavro::pipeline
