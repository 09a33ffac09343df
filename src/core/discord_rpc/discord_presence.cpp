/*
 * Keeps at most one Discord IPC connection and the activity shown through it. connect_blocking
 * prepares a client on the side and stores it in client_ only after the first activity was sent;
 * set_activity_blocking then uses it, and disconnect_blocking closes and drops it. These bodies
 * run one at a time under the client lock. While connecting or sending an activity they also
 * publish their client through mark_busy under a separate mutex, so that stop and
 * disconnect_for_exit can abort it without the client lock.
 */
#include "core/discord_rpc/discord_presence.h"
#include "base/runtime/log_facility.h"

#include "base/json/json_types.h"

#include <cstdlib>

namespace tavro::discord_rpc {

namespace {

using ordered = nlohmann::ordered_json;

ordered activity(const std::string& state, const std::string& details, std::uint64_t start) {
  return ordered{{"state", state},
                 {"details", details},
                 {"timestamps", ordered{{"start", start}}},
                 {"assets", ordered{{"large_image", "tavro_logo"}, {"large_text", "tavro"}}}};
}

}  // namespace

std::uint64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// queue_ reads start_thread from options_, not from the moved-from parameter, so options_ must
// stay declared before queue_.
DiscordPresence::DiscordPresence(DiscordPresenceOptions options)
    : options_(std::move(options)), queue_(options_.start_thread) {}

DiscordPresence::~DiscordPresence() { stop(); }

void DiscordPresence::stop() {
  // Set before busy_mutex_ is taken: a connect registered earlier is aborted below, and one
  // registered later sees the flag in mark_busy.
  exiting_.store(true);
  queue_.stop();
  std::lock_guard lock(busy_mutex_);
  if (busy_) busy_->abort();
}

void DiscordPresence::mark_busy(std::shared_ptr<discord_ipc::DiscordIpcClient> client, bool connecting) {
  std::lock_guard lock(busy_mutex_);
  if (client && connecting && exiting_.load()) client->abort();
  // The shared pointer keeps the client alive while another thread aborts it.
  busy_ = std::move(client);
  busy_connecting_ = connecting;
}

void DiscordPresence::log(const std::string& line) const {
  if (options_.log) options_.log(line);
  else runtime::error_line("app_lib::commands::discord_rpc", spdlog::level::info, line);
}

// With a handshake limit of 2000 ms and a write limit of 1000 ms this gives 2000 + 2 * 1000 + 500
// = 4500 ms.
std::chrono::milliseconds DiscordPresence::body_lock_wait() const {
  // Long enough for any holder's bounded work to end.
  return options_.limits.handshake + 2 * options_.limits.write + std::chrono::milliseconds(500);
}

void DiscordPresence::set_start(std::optional<std::uint64_t> value) {
  if (start_poisoned_.load()) return;
  std::lock_guard lock(start_mutex_);
  session_start_ = value;
}

std::optional<std::uint64_t> DiscordPresence::session_start() {
  if (start_poisoned_.load()) return std::nullopt;
  std::lock_guard lock(start_mutex_);
  return session_start_;
}

// False can also mean that the lock stayed taken for the whole wait.
bool DiscordPresence::connected() {
  auto held = client_lock_.lock_for(body_lock_wait());
  return held.owns() && client_ != nullptr;
}

std::optional<std::string> DiscordPresence::connect_blocking() {
  log("[DiscordRPC] Attempting connection with app ID " + options_.application_id);
  auto held = client_lock_.lock_for(body_lock_wait());
  if (!held.owns()) {
    std::string message = "Timed out waiting for the Discord connection lock";
    log("[DiscordRPC] " + message);
    return message;
  }
  // Nothing resets the mark, so once an exception has escaped a holder, each later connect ends
  // here.
  if (held.poisoned()) {
    log(std::string("[DiscordRPC] Mutex poisoned: ") + kPoisonedText);
    return std::string(kPoisonedText);
  }
  // The stored client is not probed, and a failed set_activity_blocking leaves it in place, so a
  // new connection needs disconnect_blocking first.
  if (client_) {
    log("[DiscordRPC] Already connected; skipping reconnect");
    return std::nullopt;
  }
  log("[DiscordRPC] Creating new IPC client...");
  std::shared_ptr<discord_ipc::DiscordIpcClient> client;
  try {
    client = std::make_shared<discord_ipc::DiscordIpcClient>(
        options_.application_id, options_.limits,
        options_.endpoints ? options_.endpoints() : discord_ipc::endpoint_candidates());
  } catch (const discord_ipc::IpcError& e) {
    std::string message = std::string("Failed to create Discord IPC client: ") + e.what();
    log("[DiscordRPC] " + message);
    return message;
  }
  log("[DiscordRPC] Connecting to Discord IPC socket...");
  if (const char* tmp = std::getenv("TMPDIR")) log(std::string("[DiscordRPC] TMPDIR = ") + tmp);
  mark_busy(client, true);
  std::optional<std::string> failure;
  try {
    client->connect();
  } catch (const discord_ipc::IpcError& e) {
    failure = std::string("Failed to connect to Discord IPC: ") + e.what();
  }
  // No longer marked as connecting: from here disconnect_for_exit grants the activity write the
  // exit lock wait before aborting it.
  mark_busy(client, false);
  if (failure) {
    log("[DiscordRPC] " + *failure);
    return failure;
  }
  log("[DiscordRPC] Connected! Setting initial activity...");
  set_start(unix_seconds_now());
  std::optional<std::string> initial_failure;
  try {
    client->set_activity(activity("AI Video Enhancement", "Idle", unix_seconds_now()));
  } catch (const discord_ipc::IpcError& e) {
    initial_failure = std::string("Failed to set initial activity: ") + e.what();
  }
  mark_busy(nullptr, false);
  // client_ is still empty here, so after a failure the next call starts with a new client.
  if (initial_failure) {
    log("[DiscordRPC] " + *initial_failure);
    client->close();
    return initial_failure;
  }
  client_ = std::move(client);
  log("[DiscordRPC] Successfully connected and activity set");
  return std::nullopt;
}

std::optional<std::string> DiscordPresence::set_activity_blocking(const std::string& state, const std::string& details) {
  auto held = client_lock_.lock_for(body_lock_wait());
  if (!held.owns()) return std::string("Timed out waiting for the Discord connection lock");
  if (held.poisoned()) return std::string(kPoisonedText);
  if (!client_) return std::string(kNotConnectedText);
  // Without a readable start time the current time is sent, so the elapsed time shown starts again
  // at this update.
  const std::uint64_t start = session_start().value_or(unix_seconds_now());
  mark_busy(client_, false);
  std::optional<std::string> failure;
  try {
    client_->set_activity(activity(state, details, start));
  } catch (const discord_ipc::IpcError& e) {
    failure = std::string("Failed to set activity: ") + e.what();
  }
  mark_busy(nullptr, false);
  return failure;
}

void DiscordPresence::disconnect_blocking() {
  log("[DiscordRPC] Disconnecting...");
  {
    auto held = client_lock_.lock_for(exiting_.load() ? options_.exit_lock_wait : body_lock_wait());
    if (!held.owns()) {
      log("[DiscordRPC] Disconnect skipped: the connection is busy");
    } else if (!held.poisoned() && client_) {
      try {
        // A failure is ignored because the connection is closed next in either case.
        client_->clear_activity();
      } catch (const discord_ipc::IpcError&) {
      }
      client_->close();
      client_.reset();
    }
  }
  // Runs even when the lock was not obtained, so the start time is forgotten although client_ may
  // still be set.
  set_start(std::nullopt);
  log("[DiscordRPC] Disconnected");
}

void DiscordPresence::disconnect_for_exit() {
  exiting_.store(true);
  queue_.stop();
  {
    // A connect in progress is of no use any more: end its wait so the lock comes free.
    std::lock_guard lock(busy_mutex_);
    if (busy_ && busy_connecting_) busy_->abort();
  }
  auto probe = client_lock_.lock_for(options_.exit_lock_wait);
  if (!probe.owns()) {
    // A write that does not end in time: end it too, then try once more.
    std::lock_guard lock(busy_mutex_);
    if (busy_) busy_->abort();
  } else {
    // The timed mutex is not recursive, and disconnect_blocking takes it again on this same
    // thread, so the probe must let go first.
    probe.unlock();
  }
  disconnect_blocking();
}

}  // namespace tavro::discord_rpc
