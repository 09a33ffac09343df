// A failure to start the integration service; its text reaches the page unchanged.
#pragma once

#include <stdexcept>

namespace tavro::integration {

struct IntegrationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavro::integration
