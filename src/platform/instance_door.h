// How a later start on a profile reaches the window that already runs on it: a unix-domain socket
// in the profile's folder, created by the process that holds the profile's lock, readable and
// writable by its owner only. It takes one request, "show\n", from processes of the same user and
// answers "ok\n" once the window has been asked to come forward; anything else is closed unanswered.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace tavro::platform {

inline constexpr const char* kInstanceDoorFile = "instance.sock";

class InstanceDoor {
 public:
  // Listens at `folder`/instance.sock. A socket file left there by a run that was killed is
  // replaced: call only while holding the profile's lock. Throws std::system_error.
  explicit InstanceDoor(const std::filesystem::path& folder);
  ~InstanceDoor();
  InstanceDoor(const InstanceDoor&) = delete;
  InstanceDoor& operator=(const InstanceDoor&) = delete;

  // Answers requests until close(), calling `on_show` for each "show" request (on this thread; it
  // must not wait for the window). For a thread of its own.
  void serve(const std::function<void()>& on_show);
  // Stops serve() without waiting for it, and removes the socket file while it is still this
  // door's. Safe from any thread, more than once.
  void close() noexcept;

 private:
  int listen_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that close() signals
  int folder_fd_ = -1;
  unsigned long long inode_ = 0;  // of the socket file this door made
};

// Asks the window that runs on the profile in `folder` to come forward. True when it answered
// within `limit`; false when there is no door, it is not this user's, or nobody answers.
bool ask_running_instance_to_show(const std::filesystem::path& folder, std::chrono::milliseconds limit);

}  // namespace tavro::platform
