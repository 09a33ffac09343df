// The process-wide record of engine configurations whose preparation already ran, so that repeated
// short runs with the same settings (the studio's preview renders) skip it. Entries idle for at
// least the idle timeout are dropped; the stop and exit paths empty the pool.
#pragma once

#include "core/engine/pipeline_job.h"

#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Every operation throws PipelineError: "Warm runner pool lock poisoned" once a holder failed
// while holding the lock; "Warm runner '<key>' missing from pool" for a key that is gone.
WarmRunnerTicket ensure_warm_runner(const engine::PipelineJob& job, const std::optional<WarmRunnerSession>& session);
// Refreshes the entry; true when its preparation has not run yet.
bool touch_warm_runner(const std::string& key);
// Marks the entry prepared and refreshes it.
void mark_warm_runner_used(const std::string& key);
// Empties the pool; answers how many entries it held.
std::size_t clear_warm_runners();

// For tests: the clock the pool reads (monotonic by default) and the lock's poisoning.
using WarmClock = std::chrono::steady_clock;
void set_warm_runner_clock_for_testing(std::function<WarmClock::time_point()> clock);
void poison_warm_runner_pool_for_testing();
void reset_warm_runner_pool_for_testing();

}  // namespace tavro::pipeline
