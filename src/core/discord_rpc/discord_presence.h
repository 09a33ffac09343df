// The Discord presence of this process: one slot for a connected IPC client and one for the time
// the connection began, each behind its own lock (the client lock first, then the start-time
// lock), and the three blocking bodies the presence commands run. Every wait is bounded: the
// connect by the client's handshake limit, writes by its write limit, and the exit-time
// disconnect first ends a connect in progress and then waits a short while for the client lock.
#pragma once

#include "core/discord_rpc/presence_queue.h"
#include "platform/discord_ipc/discord_ipc_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavro::discord_rpc {

struct DiscordPresenceOptions {
  std::string application_id;
  discord_ipc::ClientLimits limits;
  // The socket paths to try; the environment's candidates when empty.
  std::function<std::vector<std::string>()> endpoints;
  // Writes one "[DiscordRPC] ..." line; standard error when empty.
  std::function<void(const std::string&)> log;
  // Starts the presence thread (the runtime's start_thread).
  ThreadStarter start_thread;
  // How long the exit-time disconnect waits for the client lock.
  std::chrono::milliseconds exit_lock_wait{500};
};

// Texts of the bodies' failures.
inline constexpr const char* kPoisonedText = "poisoned lock: another task failed inside";
inline constexpr const char* kNotConnectedText = "Discord RPC not connected";
inline constexpr const char* kPanickedPrefix = "Discord RPC task panicked: ";

// A lock that remembers a holder that failed inside it, and that can be waited for with a limit.
class TimedPoisonableLock {
 public:
  class Held {
   public:
    Held(TimedPoisonableLock& owner, std::unique_lock<std::timed_mutex> lock)
        : owner_(owner), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}
    ~Held() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) owner_.poisoned_.store(true);
    }
    Held(Held&&) = default;
    bool owns() const { return lock_.owns_lock(); }
    bool poisoned() const { return owner_.poisoned_.load(); }
    void unlock() { lock_.unlock(); }

   private:
    TimedPoisonableLock& owner_;
    std::unique_lock<std::timed_mutex> lock_;
    int uncaught_;
  };
  Held lock_for(std::chrono::milliseconds wait) { return Held(*this, std::unique_lock(mutex_, wait)); }
  void poison() { poisoned_.store(true); }

 private:
  std::timed_mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

class DiscordPresence {
 public:
  explicit DiscordPresence(DiscordPresenceOptions options);
  ~DiscordPresence();
  DiscordPresence(const DiscordPresence&) = delete;
  DiscordPresence& operator=(const DiscordPresence&) = delete;

  // The bodies; each answers nothing on success or the failure's text.
  std::optional<std::string> connect_blocking();
  std::optional<std::string> set_activity_blocking(const std::string& state, const std::string& details);
  void disconnect_blocking();

  // Runs `task` on the presence thread after the tasks posted before it.
  void post(PresenceQueue::Task task) { queue_.post(std::move(task)); }
  // At application exit: drops waiting tasks, ends a connect in progress and disconnects without
  // waiting longer than the exit lock wait. Returns without waiting for the presence thread.
  void disconnect_for_exit();
  // Drops waiting tasks and ends any wait on Discord, without disconnecting (teardown).
  void stop();

  bool connected();
  std::optional<std::uint64_t> session_start();
  // The locks, for tests of their poisoned states.
  TimedPoisonableLock& client_lock() { return client_lock_; }
  std::mutex& start_time_mutex() { return start_mutex_; }
  void poison_start_time() { start_poisoned_.store(true); }

 private:
  void log(const std::string& line) const;
  std::chrono::milliseconds body_lock_wait() const;
  void set_start(std::optional<std::uint64_t> value);

  DiscordPresenceOptions options_;
  TimedPoisonableLock client_lock_;
  std::shared_ptr<discord_ipc::DiscordIpcClient> client_;  // guarded by client_lock_
  std::mutex start_mutex_;
  std::atomic<bool> start_poisoned_{false};
  std::optional<std::uint64_t> session_start_;  // guarded by start_mutex_
  // The client a body is using and whether it is connecting, so that the exit can end its wait.
  void mark_busy(std::shared_ptr<discord_ipc::DiscordIpcClient> client, bool connecting);
  std::mutex busy_mutex_;
  std::shared_ptr<discord_ipc::DiscordIpcClient> busy_;
  bool busy_connecting_ = false;
  std::atomic<bool> exiting_{false};
  PresenceQueue queue_;
};

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_seconds_now();

}  // namespace tavro::discord_rpc
