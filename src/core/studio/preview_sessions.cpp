/*
 * Keeps warm preview sessions in a map guarded by one poisonable mutex, and deletes a recorded
 * clip's file when its session ends or another file takes its place. Every public operation runs
 * its body through one helper, which turns a poisoned lock or a failure reported by the body into
 * an exception once the lock is free. Registration comes first: recording a clip or setting the
 * warm flag fails for a key that has no session, while a lookup just answers nothing.
 */
#include "core/studio/preview_sessions.h"

#include <filesystem>
#include <limits>
#include <stdexcept>

namespace tavro::studio {

namespace {

// The error-code overload keeps a missing or undeletable file from throwing, which matters because
// callers hold the registry's lock here.
void discard_clip(const std::optional<StudioPreviewClip>& clip) {
  if (!clip) return;
  std::error_code ec;
  std::filesystem::remove(clip->clip_path, ec);
}

std::runtime_error not_found(const std::string& key) {
  return std::runtime_error("Studio preview session '" + key + "' not found");
}

// Runs `body` under the lock and throws what it reports only after the lock is released (a throw
// while holding the lock would mark it poisoned).
template <typename Body>
auto locked(PoisonableMutex& mutex, Body body) {
  std::optional<std::runtime_error> failure;
  using Result = decltype(body(failure));
  // Stays empty when the lock is poisoned, since the body is then not run at all. A body that sets
  // the failure still returns a placeholder, which is dropped by the throw below.
  std::optional<Result> result;
  {
    auto lock = mutex.lock();
    if (lock.poisoned()) failure.emplace(kPreviewSessionsPoisonedText);
    else result.emplace(body(failure));
  }
  if (failure) throw *failure;
  return std::move(*result);
}

}  // namespace

StudioPreviewSessionRegistry::StudioPreviewSessionRegistry(std::function<SessionClock::time_point()> clock)
    : clock_(clock ? std::move(clock) : [] { return SessionClock::now(); }) {}

// The clips of sessions still open when the application's services go are left to the prune.
StudioPreviewSessionRegistry::~StudioPreviewSessionRegistry() = default;

StudioPreviewSessionInfo StudioPreviewSessionRegistry::register_session(const std::string& key,
                                                                        std::optional<std::uint64_t> idle_timeout_ms) {
  return locked(mutex_, [&](std::optional<std::runtime_error>&) {
  const auto now = clock_();
  // A request for 500 ms is raised to 1000 ms, so a session last used exactly 1000 ms ago ends and
  // one used 999 ms ago stays.
  const std::uint64_t timeout =
      idle_timeout_ms ? std::max(*idle_timeout_ms, kPreviewSessionMinIdleMs) : kPreviewSessionDefaultIdleMs;
  // Capped so that the milliseconds, turned into nanoseconds for the comparison below, still fit a
  // signed 64-bit count. The answer reports the uncapped time-out.
  const auto limit = std::chrono::milliseconds(
      std::min<std::uint64_t>(timeout, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000)));
  // Eviction runs before the key is looked up, so the key's own session can end here too; it then
  // comes back as a new one, with no clip, a reuse count of 0 and the warm flag off.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->second.last_use >= limit) {
      discard_clip(it->second.clip);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  StudioPreviewSessionInfo info;
  info.session_key = key;
  info.idle_timeout_ms = timeout;
  auto it = sessions_.find(key);
  if (it != sessions_.end()) {
    it->second.last_use = now;
    if (it->second.reuse_count < std::numeric_limits<std::uint64_t>::max()) ++it->second.reuse_count;
    info.existed = true;
  } else {
    Session s;
    s.last_use = now;
    it = sessions_.emplace(key, std::move(s)).first;
  }
  info.reuse_count = it->second.reuse_count;
  info.warm = it->second.warm;
  return info;
  });
}

std::optional<StudioPreviewClip> StudioPreviewSessionRegistry::lookup(const std::string& key) {
  return locked(mutex_, [&](std::optional<std::runtime_error>&) -> std::optional<StudioPreviewClip> {
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return std::nullopt;
    it->second.last_use = clock_();
    return it->second.clip;
  });
}

void StudioPreviewSessionRegistry::store_clip(const std::string& key, const StudioPreviewClip& clip) {
  locked(mutex_, [&](std::optional<std::runtime_error>& failure) {
    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
      failure = not_found(key);
      return 0;
    }
    // A clip rendered again to the same path must keep its file, because that file is already the
    // new clip.
    if (it->second.clip && it->second.clip->clip_path != clip.clip_path) discard_clip(it->second.clip);
    it->second.clip = clip;
    it->second.last_use = clock_();
    return 0;
  });
}

void StudioPreviewSessionRegistry::mark_warm(const std::string& key) {
  locked(mutex_, [&](std::optional<std::runtime_error>& failure) {
    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
      failure = not_found(key);
      return 0;
    }
    it->second.warm = true;
    it->second.last_use = clock_();
    return 0;
  });
}

std::size_t StudioPreviewSessionRegistry::clear() {
  return locked(mutex_, [&](std::optional<std::runtime_error>&) {
    const std::size_t n = sessions_.size();
    for (const auto& [key, s] : sessions_) discard_clip(s.clip);
    sessions_.clear();
    return n;
  });
}

}  // namespace tavro::studio
