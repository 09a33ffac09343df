// The failure of a system query or of the statistics monitor; its text reaches the page unchanged.
#pragma once

#include <stdexcept>

namespace tavro::system {

struct SystemError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::system
