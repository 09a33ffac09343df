// Readers of a child's output streams. Each reader owns a thread of its own, so that waiting for
// output never occupies a worker of the asynchronous runtime, and two streams of one child are
// drained at the same time (a child blocked on a full stderr pipe would otherwise never finish
// its stdout).
#pragma once

#include "platform/process/unique_fd.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tavro::process {

// Reads a stream to its end and keeps every byte.
class StreamCollector {
 public:
  explicit StreamCollector(UniqueFd fd);
  ~StreamCollector();
  StreamCollector(const StreamCollector&) = delete;
  StreamCollector& operator=(const StreamCollector&) = delete;

  // Waits for the end of the stream and hands over what was read.
  std::string take();

 private:
  UniqueFd fd_;
  std::string data_;
  std::thread thread_;
};

struct LineOptions {
  // A carriage return alone also ends a line (progress lines that rewrite themselves), besides a
  // line feed; a CR LF pair always counts as one end.
  bool split_at_cr = false;
  // Longer lines are cut to this many bytes; the rest up to the line's end is skipped. 0: no cap.
  std::size_t max_line_bytes = 0;
};

// Reads a stream line by line and calls `on_line` for each line, on the reader's thread, as soon
// as the line is complete. Line ends are not part of the line; a last line without an end is
// delivered too. Empty lines are delivered. The callback must not throw; it runs on the reader's
// thread, so it hands lines on to other threads itself (an event bus, a queue).
class LineReader {
 public:
  using Callback = std::function<void(std::string_view line)>;
  LineReader(UniqueFd fd, LineOptions options, Callback on_line);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Waits until the stream ended and the last line was delivered.
  void join();

 private:
  void run();
  UniqueFd fd_;
  LineOptions options_;
  Callback on_line_;
  std::thread thread_;
};

// Splits `data` into lines by the rules above, for texts that are already whole.
void split_lines(std::string_view data, const LineOptions& options, const LineReader::Callback& on_line);

}  // namespace tavro::process
