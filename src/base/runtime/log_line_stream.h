// An output stream whose every finished line becomes one info record of a log target, for code
// that writes its diagnostics with `<<`. A line still open when the stream ends is recorded too.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tavro::runtime {

class LogLineStream : public std::ostream {
 public:
  explicit LogLineStream(std::string target);
  ~LogLineStream() override;

 private:
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(std::string target) : target_(std::move(target)) {}
    void finish();

   protected:
    int_type overflow(int_type c) override;

   private:
    std::string target_;
    std::string line_;
  };
  LineBuffer buffer_;
};

}  // namespace tavro::runtime