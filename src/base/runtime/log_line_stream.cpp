/*
 * Gathers characters until a line feed, then hands the line to the log without it. Empty lines
 * leave no record, and a failure while logging is swallowed, so the writing code never sees it.
 */
#include "base/runtime/log_line_stream.h"

#include "base/runtime/log_facility.h"

namespace tavro::runtime {

LogLineStream::LogLineStream(std::string target, Output output) : std::ostream(nullptr), buffer_(std::move(target), output) {
  // The buffer is built after the stream base, so it is attached here, which also clears the error
  // state of a stream without one.
  rdbuf(&buffer_);
}

LogLineStream::~LogLineStream() { buffer_.finish(); }

LogLineStream::LineBuffer::int_type LogLineStream::LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n') {
    finish();
  } else {
    line_ += traits_type::to_char_type(c);
  }
  return c;
}

void LogLineStream::LineBuffer::finish() {
  if (line_.empty()) return;
  try {
    if (output_ == Output::StandardError) error_line(target_, spdlog::level::info, line_);
    else log_target(target_)->info(line_);
  } catch (...) {
  }
  line_.clear();
}

}  // namespace tavro::runtime
