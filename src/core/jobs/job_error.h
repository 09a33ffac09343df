// The failure of a job body or of the engine build: what() is the complete text the command
// rejects with.
#pragma once

#include <stdexcept>

namespace tavro::jobs {

class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::jobs
