/*
 * Turns the raw bytes of a child's error pipe into lines on a thread of its own.
 * StderrCapture::run reads the pipe and feeds LineAssembler, whose callback puts each valid line
 * into the shared StderrTail, shows it to on_line and adds it to the batch that flush sends to the
 * log. Only the reader thread touches the batch once it runs; the tail has its own lock, and the
 * done flag tells waiters that the last batch has gone out.
 */
#include "core/pipeline/stderr_capture.h"
#include "base/text/utf8.h"


#include <unistd.h>

#include <cerrno>
#include <optional>

namespace tavro::pipeline {

void StderrTail::push(std::string line) {
  auto guard = mutex_.lock();
  if (guard.poisoned()) return;
  lines_.push_back(std::move(line));
  while (lines_.size() > kStderrTailLines) lines_.pop_front();
}

std::vector<std::string> StderrTail::lines() {
  auto guard = mutex_.lock();
  if (guard.poisoned()) return {};
  return {lines_.begin(), lines_.end()};
}

std::string StderrTail::joined() {
  std::string out;
  // Works on the copy that lines() returns, so the lock is not held while the text is built.
  for (const auto& line : lines()) {
    if (!out.empty()) out += " | ";
    out += line;
  }
  return out;
}

LineAssembler::LineAssembler(bool split_at_cr, std::size_t max_line_bytes, std::function<void(std::string)> on_line)
    : split_at_cr_(split_at_cr), cap_(max_line_bytes), on_line_(std::move(on_line)) {}

void LineAssembler::feed(std::string_view bytes) {
  for (char c : bytes) {
    // Kept in a member because CR and LF may arrive in different reads. With split_at_cr,
    // "a\rb\r\nc" gives "a" and "b" here and "c" from finish().
    const bool after_cr = after_cr_;
    after_cr_ = false;
    if (c == '\n') {
      if (after_cr && split_at_cr_) continue;  // the LF of a CR LF pair
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      emit();
    } else if (c == '\r' && split_at_cr_) {
      emit();
      after_cr_ = true;
    } else {
      has_content_ = true;
      if (!cap_ || line_.size() < cap_) line_.push_back(c);
    }
  }
}

void LineAssembler::finish() {
  if (has_content_ || !line_.empty()) emit();
}

void LineAssembler::emit() {
  std::string line = std::move(line_);
  // The cap counts bytes and can fall inside a character; the broken rest is cut off because the
  // reader drops a line that is not valid UTF-8.
  if (cap_ && line.size() >= cap_) line.resize(text::without_partial_tail(line).size());
  line_.clear();
  has_content_ = false;
  on_line_(std::move(line));
}

StderrCapture::StderrCapture(process::UniqueFd fd, std::string label, std::shared_ptr<StderrTail> tail, LogFn log,
                             StderrCaptureOptions options)
    : label_(std::move(label)), tail_(std::move(tail)), log_(std::move(log)), options_(std::move(options)) {
  last_event_ = options_.now();
  // Started last, since run() uses the other members at once.
  thread_ = std::thread([this, fd = std::move(fd)]() mutable { run(std::move(fd)); });
}

StderrCapture::~StderrCapture() { cancel_and_join(); }

void StderrCapture::run(process::UniqueFd fd) {
  set_nonblocking(fd.get());
  LineAssembler assembler(options_.split_at_cr, options_.max_line_bytes, [this](std::string line) {
    if (!text::is_valid_utf8(line)) return;  // a line in another encoding is skipped
    tail_->push(line);
    if (options_.on_line) {
      try {
        options_.on_line(line);
      } catch (...) {
      }
    }
    batch_.push_back(std::move(line));
    const auto now = options_.now();
    if (batch_.size() >= kLogBatchMaxLines || now - last_event_ >= kLogBatchInterval) {
      flush();
      last_event_ = now;
    }
  });
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      assembler.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Lines waiting for their batch go out once the child has been quiet for the batch interval
      // (it waits, or it ended while something else holds the pipe open): the last progress or
      // error line is seen when it is written, not when the next one comes.
      const auto timeout = batch_.empty() ? std::nullopt : std::optional(kLogBatchInterval);
      // Cancelling is noticed only here, once the pipe is drained, so output already written is
      // still read.
      const WaitResult waited = wait_fd(fd.get(), POLLIN, cancel_, timeout);
      if (waited == WaitResult::TimedOut) {
        flush();
        last_event_ = options_.now();
        continue;
      }
      if (waited == WaitResult::Ready) continue;
    }
    break;
  }
  // An unterminated last line must enter the batch before the final flush, and done_ follows both.
  assembler.finish();
  fd.reset();
  flush();
  std::lock_guard lock(done_mutex_);
  done_ = true;
  done_cv_.notify_all();
}

void StderrCapture::flush() {
  if (batch_.empty()) return;
  std::string text;
  for (const auto& line : batch_) {
    if (!text.empty()) text += '\n';
    text += "[" + label_ + "] " + line;
  }
  // Cleared before the call: a batch whose log call throws is dropped, not sent again. The
  // exception must not leave the thread, which would end the process.
  batch_.clear();
  try {
    log_(text);
  } catch (...) {
  }
}

bool StderrCapture::wait_for_end(std::chrono::milliseconds timeout) {
  std::unique_lock lock(done_mutex_);
  return done_cv_.wait_for(lock, timeout, [this] { return done_; });
}

void StderrCapture::cancel_and_join() {
  // A repeated call does nothing. Never call this from on_line or the log function: the reader
  // thread cannot join itself.
  if (!thread_.joinable()) return;
  cancel_.trigger();
  thread_.join();
}

}  // namespace tavro::pipeline
