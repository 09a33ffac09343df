// A stand-in for the Discord desktop client: listens on a Unix socket, speaks its IPC framing and
// records every frame it receives, in order, across connections.
#pragma once

#include "platform/discord_ipc/discord_ipc_frame.h"

#include "base/json/json_types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavro::testing {

class FakeDiscordPeer {
 public:
  enum class Mode {
    Normal,          // answers the handshake with READY and each command with its echo
    Reject,          // answers the handshake with a close frame
    Mute,            // accepts, reads, never answers
    DropAfterFirst,  // answers READY, then closes the connection after the first command
    PingFirst,       // sends a ping before READY and wants the pong
  };

  FakeDiscordPeer(std::string path, Mode mode);
  ~FakeDiscordPeer();
  FakeDiscordPeer(const FakeDiscordPeer&) = delete;
  FakeDiscordPeer& operator=(const FakeDiscordPeer&) = delete;

  const std::string& path() const { return path_; }
  std::vector<discord_ipc::Frame> frames();
  // Waits (generously bounded) until at least `count` frames arrived.
  bool wait_for_frames(std::size_t count);
  int connections();

  // The JSON body of a recorded frame.
  static nlohmann::json body(const discord_ipc::Frame& f) { return nlohmann::json::parse(f.body); }

 private:
  void serve();

  std::string path_;
  Mode mode_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<discord_ipc::Frame> frames_;
  int connections_ = 0;
  std::thread thread_;
};

}  // namespace tavro::testing
