// Feeds a text to a child's input stream on a thread of its own, then closes the stream, so that a
// child reading its input while writing output never blocks on a pipe nobody empties. A child that
// ends without reading makes the write stop (it fails with EPIPE, not with a signal).
#pragma once

#include "platform/process/unique_fd.h"

#include <string>
#include <thread>

namespace tavro::process {

class StreamFeeder {
 public:
  StreamFeeder(UniqueFd fd, std::string text);
  // Waits for the write to end.
  ~StreamFeeder();
  StreamFeeder(const StreamFeeder&) = delete;
  StreamFeeder& operator=(const StreamFeeder&) = delete;

  void join();

 private:
  std::thread thread_;
};

}  // namespace tavro::process
