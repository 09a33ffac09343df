// Polling with a deadline: tests wait for what they expect, never for a fixed time, and never
// without a limit. The limit is generous so that a loaded 2-core machine does not fail a test.
#pragma once

#include <chrono>
#include <thread>

namespace tavro::testing {

inline constexpr std::chrono::milliseconds kEventuallyLimit{20000};

// Calls `done` until it answers true or `limit` has passed; answers its last answer.
template <typename F>
bool eventually(F&& done, std::chrono::milliseconds limit = kEventuallyLimit,
                std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(interval);
  }
  return done();
}

}  // namespace tavro::testing
