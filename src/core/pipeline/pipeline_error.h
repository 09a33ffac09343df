// The failure of a pipeline run or of one of its preparation steps: what() is the complete text
// the caller reports (job bodies put their own prefix in front of a run's failure).
#pragma once

#include <stdexcept>

namespace tavro::pipeline {

class PipelineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::pipeline
