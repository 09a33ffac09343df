// The failure of an operating-system call of the process layer. Its text is the operating system's
// own description of the error ("No such file or directory"), so callers can put their own words
// in front of it ("Failed to execute ffprobe: " + text).
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

namespace tavro::process {

class ProcessError : public std::runtime_error {
 public:
  explicit ProcessError(int error_number)
      : std::runtime_error(std::system_category().message(error_number)), error_number_(error_number) {}
  ProcessError(int error_number, const std::string& text) : std::runtime_error(text), error_number_(error_number) {}
  int error_number() const { return error_number_; }

 private:
  int error_number_;
};

}  // namespace tavro::process
