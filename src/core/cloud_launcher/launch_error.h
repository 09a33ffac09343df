// The failure of a cloud job launch; what() is the complete text the command answers.
#pragma once

#include <stdexcept>

namespace tavro::cloud_launcher {

class CloudLaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::cloud_launcher
