/*
 * Remembers which job settings were already prepared, keyed by a text built from the job and its
 * optional session. A run calls ensure first, which drops idle entries and adds or refreshes its
 * own, and keeps the ticket's key. It then asks touch whether preparation is still due and calls
 * mark_used once that is done. The pool's operations share one map under one mutex and throw when
 * that lock is poisoned.
 */
#include "core/pipeline/warm_runner_pool.h"

#include "core/engine/job_kind.h"
#include "core/pipeline/pipeline_error.h"

namespace tavro::pipeline {

namespace {

[[noreturn]] void poisoned() { throw PipelineError("Warm runner pool lock poisoned"); }
[[noreturn]] void missing(const std::string& key) {
  throw PipelineError("Warm runner '" + key + "' missing from pool");
}

const char* priority_text(types::CpuPriority p) {
  switch (p) {
    case types::CpuPriority::Low: return "low";
    case types::CpuPriority::High: return "high";
    default: return "normal";
  }
}

}  // namespace

std::string resource_limits_key_json(const types::ResourceLimits& limits) {
  return std::string("{\"cpu_priority\":\"") + priority_text(limits.cpu_priority) +
         "\",\"vram_limit_pct\":" + std::to_string(limits.vram_limit_pct) +
         ",\"ram_limit_mb\":" + std::to_string(limits.ram_limit_mb) + "}";
}

// Jobs share an entry when this text is equal, so a setting that affects preparation must be part
// of it. An absent custom payload and an empty one give the same key.
std::string warm_runner_key(const engine::PipelineJob& job, const std::optional<WarmRunnerSession>& session) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string key;
  key += engine::job_kind_name(job.kind);
  key += "|" + job.engine;
  key += "|" + job.model;
  key += "|" + std::to_string(job.scale);
  key += std::string("|") + flag(job.fp16);
  key += "|" + std::to_string(job.max_resolution);
  key += std::string("|") + flag(job.scene_detection);
  key += std::string("|") + flag(job.ml_scene_detection);
  key += "|" + job.scene_model;
  key += "|" + job.custom_payload.value_or("");
  key += "|" + std::to_string(job.device_id);
  key += "|" + resource_limits_key_json(job.resource_limits);
  if (session) key += "|session=" + session->session_id;
  return key;
}

WarmRunnerPool::WarmRunnerPool(std::function<WarmClock::time_point()> clock)
    : clock_(clock ? std::move(clock) : [] { return WarmClock::now(); }) {}

WarmRunnerTicket WarmRunnerPool::ensure(const engine::PipelineJob& job, const std::optional<WarmRunnerSession>& session) {
  std::uint64_t timeout_ms = session ? session->idle_timeout_ms : kWarmRunnerDefaultIdleMs;
  if (timeout_ms < kWarmRunnerMinIdleMs) timeout_ms = kWarmRunnerMinIdleMs;
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  const auto now = clock_();
  WarmRunnerTicket ticket{warm_runner_key(job, session), false};

  auto guard = mutex_.lock();
  if (guard.poisoned()) poisoned();
  // The sweep measures every entry against this call's timeout, not the one it was added with: a
  // session asking for 200 ms is raised to 1,000 and drops whatever has been idle for 1,000 ms or
  // more.
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto idle = now - it->second.last_used;
    // The clock was read before the lock was taken, so another thread may have stored a later
    // time; that counts as no idle time.
    if (idle < WarmClock::duration::zero()) idle = WarmClock::duration::zero();
    if (idle >= timeout)
      it = entries_.erase(it);
    else
      ++it;
  }
  // An existing entry keeps its prepared flag and just gets a new time. One that had expired under
  // the same key is already erased, so it starts unprepared again.
  auto [it, inserted] = entries_.try_emplace(ticket.key, Entry{now, false});
  if (!inserted) it->second.last_used = now;
  ticket.reused = !inserted;
  return ticket;
}

bool WarmRunnerPool::touch(const std::string& key) {
  auto guard = mutex_.lock();
  if (guard.poisoned()) poisoned();
  auto it = entries_.find(key);
  // Another run's sweep or a clear may have removed the entry since ensure; touch reports that
  // instead of adding it again.
  if (it == entries_.end()) missing(key);
  it->second.last_used = clock_();
  return !it->second.prepared;
}

void WarmRunnerPool::mark_used(const std::string& key) {
  auto guard = mutex_.lock();
  if (guard.poisoned()) poisoned();
  auto it = entries_.find(key);
  if (it == entries_.end()) missing(key);
  // Set this after preparation has succeeded, because touch answers false from then on until the
  // entry is erased.
  it->second.prepared = true;
  it->second.last_used = clock_();
}

std::size_t WarmRunnerPool::clear() {
  auto guard = mutex_.lock();
  if (guard.poisoned()) poisoned();
  std::size_t n = entries_.size();
  entries_.clear();
  return n;
}

}  // namespace tavro::pipeline
