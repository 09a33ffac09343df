// The wall-clock time in milliseconds since the epoch, as the installed-package records store it.
#pragma once

#include <chrono>
#include <cstdint>

namespace tavro::dependencies::detail {

inline std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tavro::dependencies::detail
