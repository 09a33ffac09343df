// A Discord presence over a private socket folder, with its log lines captured.
#pragma once

#include "base/runtime/async_runtime.h"
#include "core/discord_rpc/discord_presence.h"
#include "discord_rpc/fake_discord_peer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdlib.h>

namespace tavro::testing {

// Gives each test its own temporary folder, runtime and presence. presence is declared last, so it
// is also destroyed before the runtime, log and mutex that its callbacks reach through this.
struct PresenceFixture : ::testing::Test {
  std::filesystem::path dir;
  runtime::AsyncRuntime runtime{1, 2};
  std::mutex log_mutex;
  std::vector<std::string> lines;
  std::unique_ptr<discord_rpc::DiscordPresence> presence;

  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tavro-presence-XXXXXX";
    dir = ::mkdtemp(tmpl);
    make_presence({});
  }
  void TearDown() override {
    // The presence goes first, as its callbacks use the runtime and the log; the folder goes once
    // the runtime has stopped.
    presence.reset();
    runtime.stop();
    std::filesystem::remove_all(dir);
  }
  void make_presence(discord_ipc::ClientLimits limits) {
    // Destroys the old presence before the new one is built; the assignment alone would let both
    // exist for a moment.
    presence.reset();
    presence = std::make_unique<discord_rpc::DiscordPresence>(presence_options(limits));
  }
  // The presence's options: this fixture's socket, log and runtime.
  discord_rpc::DiscordPresenceOptions presence_options(discord_ipc::ClientLimits limits) {
    discord_rpc::DiscordPresenceOptions o;
    o.application_id = "1000000000000000042";
    o.limits = limits;
    o.endpoints = [this] { return std::vector<std::string>{socket()}; };
    o.log = [this](const std::string& line) {
      // Lines can come from a runtime thread while the test reads them.
      std::lock_guard lock(log_mutex);
      lines.push_back(line);
    };
    o.start_thread = [this](std::string name, std::function<void()> body) {
      runtime.start_thread(std::move(name), std::move(body));
    };
    return o;
  }
  std::string socket() const { return (dir / "discord-ipc-0").string(); }
  std::vector<std::string> log() {
    std::lock_guard lock(log_mutex);
    return lines;
  }
  void clear_log() {
    std::lock_guard lock(log_mutex);
    lines.clear();
  }
  // The activities the peer received, in order (the clearing request gives null).
  static std::vector<nlohmann::json> activities(FakeDiscordPeer& peer) {
    std::vector<nlohmann::json> out;
    for (const auto& f : peer.frames()) {
      if (f.op != discord_ipc::Opcode::Frame) continue;
      auto b = FakeDiscordPeer::body(f);
      // A request without an activity member also yields null, the same as an explicit null.
      out.push_back(b["args"].value("activity", nlohmann::json()));
    }
    return out;
  }
};

}  // namespace tavro::testing
