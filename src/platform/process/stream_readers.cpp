/*
 * Drains descriptors on threads that run until end-of-stream or a read error. StreamCollector
 * gathers raw bytes, while LineReader passes each chunk to a LineSplitter, which keeps the
 * unfinished line between chunks. split_lines() drives the same splitter without a thread, so both
 * follow the same rules.
 */
#include "platform/process/stream_readers.h"

#include <unistd.h>

#include <cerrno>

namespace tavro::process {

namespace {

// Incremental line splitting shared by the reader thread and split_lines().
class LineSplitter {
 public:
  // Only references are kept, so the options and the callback must outlive the splitter.
  LineSplitter(const LineOptions& options, const LineReader::Callback& on_line)
      : options_(options), on_line_(on_line) {}

  void feed(std::string_view chunk) {
    for (char c : chunk) {
      // The flag survives between calls, so a CR at the end of one chunk and the LF opening the
      // next still count as one line end.
      const bool after_cr = last_was_cr_;
      last_was_cr_ = false;
      if (c == '\n') {
        if (after_cr && options_.split_at_cr) continue;  // the LF of a CR LF pair
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        flush();
      } else if (c == '\r' && options_.split_at_cr) {
        flush();
        last_was_cr_ = true;
      } else {
        append(c);
      }
    }
  }

  // Delivers an unended last line; "a\n" gives just "a", with no empty line after it.
  void finish() {
    if (!line_.empty() || skipping_) flush();
  }

 private:
  void append(char c) {
    // With a cap of 4, "abcdef" is delivered as "abcd"; the rest is dropped until a line end
    // flushes.
    if (options_.max_line_bytes && line_.size() >= options_.max_line_bytes) {
      skipping_ = true;
      return;
    }
    line_.push_back(c);
  }
  void flush() {
    // The callback gets a view of `line_`, which is cleared right after, so it must copy what it
    // wants to keep.
    on_line_(line_);
    line_.clear();
    skipping_ = false;
  }

  const LineOptions& options_;
  const LineReader::Callback& on_line_;
  std::string line_;
  bool last_was_cr_ = false;
  bool skipping_ = false;
};

}  // namespace

StreamCollector::StreamCollector(UniqueFd fd) : fd_(std::move(fd)) {
  thread_ = std::thread([this] {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data_.append(buf, static_cast<std::size_t>(n));
    }
  });
}

StreamCollector::~StreamCollector() {
  if (thread_.joinable()) thread_.join();
}

std::string StreamCollector::take() {
  // Joining first ensures that the thread no longer appends to `data_` when it is moved out.
  if (thread_.joinable()) thread_.join();
  return std::move(data_);
}

LineReader::LineReader(UniqueFd fd, LineOptions options, Callback on_line)
    : fd_(std::move(fd)), options_(options), on_line_(std::move(on_line)) {
  thread_ = std::thread([this] { run(); });
}

LineReader::~LineReader() { join(); }

// Must not be called from the callback, where the thread would wait for itself.
void LineReader::join() {
  if (thread_.joinable()) thread_.join();
}

void LineReader::run() {
  LineSplitter splitter(options_, on_line_);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  splitter.finish();
}

void split_lines(std::string_view data, const LineOptions& options, const LineReader::Callback& on_line) {
  LineSplitter splitter(options, on_line);
  splitter.feed(data);
  splitter.finish();
}

}  // namespace tavro::process
