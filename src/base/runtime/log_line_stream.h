// An output stream whose every finished line becomes one info record of a log target, for code
// that writes its diagnostics with `<<`. A line still open when the stream ends is recorded too.
// With `Output::StandardError` each line is an error_line: on standard error, and in the log file.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tavro::runtime {

class LogLineStream : public std::ostream {
 public:
  enum class Output { Log, StandardError };

  explicit LogLineStream(std::string target, Output output = Output::Log);
  ~LogLineStream() override;

 private:
  class LineBuffer : public std::streambuf {
   public:
    LineBuffer(std::string target, Output output) : target_(std::move(target)), output_(output) {}
    void finish();

   protected:
    int_type overflow(int_type c) override;

   private:
    std::string target_;
    Output output_;
    std::string line_;
  };
  LineBuffer buffer_;
};

}  // namespace tavro::runtime