#include "core/pipeline/warm_runner_pool.h"

#include "core/engine/job_kind.h"
#include "core/pipeline/pipeline_error.h"
#include "base/runtime/poisonable_mutex.h"

#include <unordered_map>

namespace tavro::pipeline {

namespace {

struct Entry {
  WarmClock::time_point last_used;
  bool prepared = false;
};

struct Pool {
  PoisonableMutex mutex;
  std::unordered_map<std::string, Entry> entries;
  std::function<WarmClock::time_point()> clock = [] { return WarmClock::now(); };
};

Pool& pool() {
  static Pool* instance = new Pool();  // never destroyed: the exit path may still clear it
  return *instance;
}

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

WarmRunnerTicket ensure_warm_runner(const engine::PipelineJob& job, const std::optional<WarmRunnerSession>& session) {
  std::uint64_t timeout_ms = session ? session->idle_timeout_ms : kWarmRunnerDefaultIdleMs;
  if (timeout_ms < kWarmRunnerMinIdleMs) timeout_ms = kWarmRunnerMinIdleMs;
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  Pool& p = pool();
  const auto now = p.clock();
  WarmRunnerTicket ticket{warm_runner_key(job, session), false};

  auto guard = p.mutex.lock();
  if (guard.poisoned()) poisoned();
  for (auto it = p.entries.begin(); it != p.entries.end();) {
    auto idle = now - it->second.last_used;
    if (idle < WarmClock::duration::zero()) idle = WarmClock::duration::zero();
    if (idle >= timeout)
      it = p.entries.erase(it);
    else
      ++it;
  }
  auto [it, inserted] = p.entries.try_emplace(ticket.key, Entry{now, false});
  if (!inserted) it->second.last_used = now;
  ticket.reused = !inserted;
  return ticket;
}

bool touch_warm_runner(const std::string& key) {
  Pool& p = pool();
  auto guard = p.mutex.lock();
  if (guard.poisoned()) poisoned();
  auto it = p.entries.find(key);
  if (it == p.entries.end()) missing(key);
  it->second.last_used = p.clock();
  return !it->second.prepared;
}

void mark_warm_runner_used(const std::string& key) {
  Pool& p = pool();
  auto guard = p.mutex.lock();
  if (guard.poisoned()) poisoned();
  auto it = p.entries.find(key);
  if (it == p.entries.end()) missing(key);
  it->second.prepared = true;
  it->second.last_used = p.clock();
}

std::size_t clear_warm_runners() {
  Pool& p = pool();
  auto guard = p.mutex.lock();
  if (guard.poisoned()) poisoned();
  std::size_t n = p.entries.size();
  p.entries.clear();
  return n;
}

void set_warm_runner_clock_for_testing(std::function<WarmClock::time_point()> clock) {
  Pool& p = pool();
  auto guard = p.mutex.lock();
  p.clock = clock ? std::move(clock) : [] { return WarmClock::now(); };
}

void poison_warm_runner_pool_for_testing() { pool().mutex.poison(); }

void reset_warm_runner_pool_for_testing() {
  Pool& p = pool();
  p.mutex.~PoisonableMutex();
  new (&p.mutex) PoisonableMutex();
  p.entries.clear();
}

}  // namespace tavro::pipeline
