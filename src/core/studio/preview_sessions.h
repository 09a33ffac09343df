// The warm studio preview sessions: one per effect chain while the chain is in use. A session
// remembers when it was last used, how often it was registered again, whether a render with it
// has completed (its warm flag) and the last clip rendered for it, which answers a repeated
// request without rendering. Sessions live in memory; an idle one ends when a later registration
// finds it idle for at least that registration's time-out, and the stop request and the exit end
// them all. Ending a session, or replacing its clip, deletes the clip file. The application owns
// one registry.
#pragma once

#include "base/runtime/poisonable_mutex.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tavro::studio {

inline constexpr std::uint64_t kPreviewSessionDefaultIdleMs = 120'000;
inline constexpr std::uint64_t kPreviewSessionMinIdleMs = 1'000;
inline constexpr const char* kPreviewSessionsPoisonedText = "Studio preview session registry lock poisoned";

struct StudioPreviewClip {
  std::string cache_key;
  std::string clip_path;
  double range_start = 0;
  double range_end = 0;
};

struct StudioPreviewSessionInfo {
  std::string session_key;
  std::uint64_t idle_timeout_ms = 0;
  std::uint64_t reuse_count = 0;
  bool existed = false;
  bool warm = false;
};

using SessionClock = std::chrono::steady_clock;

// Every operation throws std::runtime_error with its failure text.
class StudioPreviewSessionRegistry {
 public:
  explicit StudioPreviewSessionRegistry(std::function<SessionClock::time_point()> clock = nullptr);
  ~StudioPreviewSessionRegistry();
  StudioPreviewSessionRegistry(const StudioPreviewSessionRegistry&) = delete;
  StudioPreviewSessionRegistry& operator=(const StudioPreviewSessionRegistry&) = delete;

  // Evicts every session idle for at least the time-out (given, raised to 1000 ms, or 120000),
  // then creates or refreshes the key's session.
  StudioPreviewSessionInfo register_session(const std::string& key, std::optional<std::uint64_t> idle_timeout_ms);
  // A copy of the session's recorded clip; nothing without a session or a clip.
  std::optional<StudioPreviewClip> lookup(const std::string& key);
  // Records the clip, deleting a recorded clip file of another path. Fails for an unknown key.
  void store_clip(const std::string& key, const StudioPreviewClip& clip);
  // Sets the warm flag. Fails for an unknown key.
  void mark_warm(const std::string& key);
  // Ends every session (their clip files deleted); answers how many there were.
  std::size_t clear();

  void poison_for_testing() { mutex_.poison(); }

 private:
  struct Session {
    std::optional<StudioPreviewClip> clip;
    SessionClock::time_point last_use;
    std::uint64_t reuse_count = 0;
    bool warm = false;
  };
  PoisonableMutex mutex_;
  std::map<std::string, Session> sessions_;
  std::function<SessionClock::time_point()> clock_;
};

}  // namespace tavro::studio
