// The standard-error readers of a run's two children. Each keeps its child's last lines for the
// failure text (StderrTail) and streams the lines to the interface as "ffmpeg-log" events in
// batches, prefixed with the child's label: at most 10 lines per event, and pending lines go out
// as soon as a line arrives 120 ms or more after the previous event, or once the stream has been
// quiet for 120 ms.
#pragma once

#include "core/pipeline/cancel_signal.h"
#include "base/runtime/poisonable_mutex.h"
#include "platform/process/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::pipeline {

inline constexpr std::size_t kStderrTailLines = 50;
inline constexpr std::size_t kLogBatchMaxLines = 10;
inline constexpr std::chrono::milliseconds kLogBatchInterval{120};
// Longer lines are cut (at a character boundary); FFmpeg's own lines are far shorter.
inline constexpr std::size_t kStderrLineCapBytes = 2048;

// The last lines of one child's standard error, without label.
class StderrTail {
 public:
  void push(std::string line);
  std::vector<std::string> lines();
  // The lines joined with " | "; the empty text when the lock is poisoned.
  std::string joined();
  runtime::PoisonableMutex& mutex() { return mutex_; }

 private:
  runtime::PoisonableMutex mutex_;
  std::deque<std::string> lines_;
};

struct StderrCaptureOptions {
  // FFmpeg rewrites its progress line with carriage returns: split there too, so that progress
  // reaches the interface while it happens.
  bool split_at_cr = false;
  std::size_t max_line_bytes = kStderrLineCapBytes;
  // Sees each line as it is read, before it waits for its batch (the reader's thread calls it).
  std::function<void(const std::string&)> on_line;
  // The clock the batch interval is measured with.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// Splits a byte stream into lines: a line feed ends a line (one carriage return before it is
// dropped); with split_at_cr a carriage return alone ends one as well; lines longer than the cap
// are cut and the rest up to the line's end skipped. A last line without an end counts.
class LineAssembler {
 public:
  LineAssembler(bool split_at_cr, std::size_t max_line_bytes, std::function<void(std::string)> on_line);
  void feed(std::string_view bytes);
  void finish();

 private:
  void emit();
  bool split_at_cr_;
  std::size_t cap_;
  std::function<void(std::string)> on_line_;
  std::string line_;
  bool after_cr_ = false;
  bool has_content_ = false;
};

class StderrCapture {
 public:
  using LogFn = std::function<void(const std::string&)>;
  // Starts the reader thread at once.
  StderrCapture(process::UniqueFd fd, std::string label, std::shared_ptr<StderrTail> tail, LogFn log,
                StderrCaptureOptions options = {});
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Waits up to `timeout` for the end of the stream; true when the reader has finished.
  bool wait_for_end(std::chrono::milliseconds timeout);
  // Stops reading (pending lines are still sent) and waits for the thread.
  void cancel_and_join();

 private:
  void run(process::UniqueFd fd);
  void flush();

  std::string label_;
  std::shared_ptr<StderrTail> tail_;
  LogFn log_;
  StderrCaptureOptions options_;
  std::vector<std::string> batch_;
  std::chrono::steady_clock::time_point last_event_;
  CancelSignal cancel_;
  std::mutex done_mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace tavro::pipeline
