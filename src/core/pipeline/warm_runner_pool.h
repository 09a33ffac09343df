// The record of engine configurations whose preparation already ran, so that repeated short runs
// with the same settings (the studio's preview renders) skip it. Entries idle for at least the idle
// timeout are dropped; the stop and exit paths empty the pool. The application context owns one.
#pragma once

#include "core/engine/pipeline_job.h"

#include "base/runtime/poisonable_mutex.h"

#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tavro::pipeline {

// The optional session of a run: given only by the studio's warm effect-step runs.
struct WarmRunnerSession {
  std::string session_id;            // appended to the key as "|session=" + id
  std::uint64_t idle_timeout_ms = 0;  // raised to 1,000 when lower
};

inline constexpr std::uint64_t kWarmRunnerDefaultIdleMs = 45'000;
inline constexpr std::uint64_t kWarmRunnerMinIdleMs = 1'000;

// The twelve job parts joined with "|", plus "|session=<id>" with a session.
std::string warm_runner_key(const engine::PipelineJob& job, const std::optional<WarmRunnerSession>& session);

// {"cpu_priority":"low|normal|high","vram_limit_pct":N,"ram_limit_mb":N}
std::string resource_limits_key_json(const types::ResourceLimits& limits);

struct WarmRunnerTicket {
  std::string key;
  bool reused = false;  // the key was in the pool after the idle entries were dropped
};

using WarmClock = std::chrono::steady_clock;

// Every operation throws PipelineError: "Warm runner pool lock poisoned" once a holder failed
// while holding the lock; "Warm runner '<key>' missing from pool" for a key that is gone.
class WarmRunnerPool {
 public:
  // `clock` is the time the pool reads (monotonic by default; tests give their own).
  explicit WarmRunnerPool(std::function<WarmClock::time_point()> clock = nullptr);
  WarmRunnerPool(const WarmRunnerPool&) = delete;
  WarmRunnerPool& operator=(const WarmRunnerPool&) = delete;

  WarmRunnerTicket ensure(const engine::PipelineJob& job, const std::optional<WarmRunnerSession>& session);
  // Refreshes the entry; true when its preparation has not run yet.
  bool touch(const std::string& key);
  // Marks the entry prepared and refreshes it.
  void mark_used(const std::string& key);
  // Empties the pool; answers how many entries it held.
  std::size_t clear();

  // Marks the lock poisoned, as a holder that failed would (tests).
  void poison_for_testing() { mutex_.poison(); }

 private:
  struct Entry {
    WarmClock::time_point last_used;
    bool prepared = false;
  };
  runtime::PoisonableMutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::function<WarmClock::time_point()> clock_;
};

}  // namespace tavro::pipeline
