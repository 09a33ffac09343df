// How long an HTTP client waits: for the connection to be made, and for any byte to move once it
// is. A host that accepts and then goes silent fails the request instead of holding it.
#pragma once

#include <chrono>

namespace tavro::base {

struct HttpLimits {
  std::chrono::seconds connect{30};
  std::chrono::seconds stall{60};
};

}  // namespace tavro::base
